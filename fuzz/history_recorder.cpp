// Drives a level-history recorder with arbitrary times, values and queries: no input may
// reach undefined behaviour (every double-to-index conversion is range-checked), and the
// statistics stay ordered (a higher percentage never gives a higher level; a higher level
// never has more time above it).

#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace sonacore;

namespace {

// Every draw takes from the front of the fuzz data and shrinks size with it. Once the data runs
// out, draws yield zeros instead of failing, so an operation begun on the last bytes still gets
// all its arguments.
struct Input {
    const std::uint8_t* data;
    std::size_t size;

    bool empty() const { return size == 0; }
    std::uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    double number()
    {
        // Mostly readable times and levels, sometimes any bit pattern.
        const std::uint8_t kind = byte();
        // Two bytes over 64 give 0 to about 1023.98 in steps of 1/64; an odd kind shifts that down
        // by 250, so negative times and levels occur too. Exhausted input has kind 0 and reads as
        // 0.0.
        if (kind < 200)
            return (static_cast<double>(byte()) * 256 + byte()) / 64.0 - (kind % 2 ? 250.0 : 0.0);
        double v = 0;
        std::uint8_t raw[sizeof v] = {};
        for (std::uint8_t& b : raw)
            b = byte();
        // Copying raw bytes lets NaN, infinities and subnormals through.
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    constexpr std::size_t m = 3;
    std::vector<SPLMetric> metrics = SPLHistoryRecorder::standardMetrics("user");
    // The list must have exactly m entries, because record() is handed arrays of m values.
    metrics.resize(m);
    // Runs from -2 to 37, so zero and negative limits are tried as well.
    const int maxBuckets = static_cast<int>(in.byte() % 40) - 2;
    const double bucket = in.byte() < 230 ? 0.05 * (1 + in.byte() % 8) : in.number();
    const double settle = in.number();
    SPLHistoryRecorder recorder(metrics, bucket, maxBuckets, settle);
    recorder.reset(SPLHistoryRecorder::Date{});

    int operations = 0;
    // Caps one input at 1999 operations, which bounds the run time.
    while (!in.empty() && ++operations < 2000) {
        const std::uint8_t op = in.byte();
        // Gives -1 to 3 while only 0 to 2 are valid. The cast comes before the subtraction because
        // the remainder is unsigned and 0 - 1 would wrap.
        const int metric = static_cast<int>(in.byte() % (m + 2)) - 1;
        switch (op % 8) {
        case 0:
        case 1:
        case 2: {
            // Braced initialisers are evaluated left to right, so the values are drawn in input
            // order, before the time.
            const double values[m] = {in.number(), in.number(), in.number()};
            recorder.record(values, in.number());
            break;
        }
        case 3: {
            const double from = in.number();
            const double to = in.number();
            const int columns = static_cast<int>(in.byte() % 70) - 2;
            const auto env = recorder.envelope(metric, from, to, columns);
            for (const auto& column : env) {
                if (column)
                    check(column->min <= column->max);
            }
            break;
        }
        case 4:
            (void)recorder.value(metric, in.number());
            (void)recorder.recordedSeconds(metric);
            break;
        case 5: {
            const double p1 = in.number();
            const double p2 = in.number();
            // With a NaN among the two, std::min and std::max both return p1, so the query is
            // compared with itself and the ordering check still applies.
            const auto a = recorder.exceedanceLevel(metric, std::min(p1, p2));
            const auto b = recorder.exceedanceLevel(metric, std::max(p1, p2));
            if (a && b)
                check(*a >= *b);
            break;
        }
        case 6: {
            const double l1 = in.number();
            const double l2 = in.number();
            check(recorder.secondsAtOrAbove(metric, std::min(l1, l2))
                >= recorder.secondsAtOrAbove(metric, std::max(l1, l2)));
            break;
        }
        case 7:
            // An odd byte resets without a date, an even one with the default date.
            recorder.reset(in.byte() % 2 ? std::optional<SPLHistoryRecorder::Date>{} : SPLHistoryRecorder::Date{});
            break;
        }
    }
    return 0;
}
