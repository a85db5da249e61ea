// A and C weighted levels of a real capture do not depend on the input's sample rate: the
// same pink noise fed to a 48 kHz input and to a 32 kHz one (where the weighting filters
// run oversampled) reads the same LAeq and LCeq. Run through tools/test.sh (PulseAudio and
// PipeWire).

#include "CaptureTestSupport.h"

#include <complex>
#include <memory>
#include <optional>
#include <random>

using namespace tonvista;
using namespace tonvista::capturetest;
using sonacore::SPLMetric;

namespace {

// The A and C weighted averages since the start (Infinite time weighting): LAeq and LCeq.
const SPLMetric laeq = SPLMetric::spl(sonacore::Weighting::a, sonacore::TimeWeighting::infinite);
const SPLMetric lceq = SPLMetric::spl(sonacore::Weighting::c, sonacore::TimeWeighting::infinite);

// Pink noise made of tones a twelfth of an octave apart from 20 Hz to 14 kHz, each of
// amplitude 0.01 and of a random phase (the same at every rate), precomputed for 20 s at
// `rate` and repeated.
Signal pinkTones(double rate)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    auto table = std::make_shared<std::vector<float>>(static_cast<std::size_t>(20.0 * rate));
    std::vector<double> sum(table->size(), 0.0);
    for (double f = 20.0; f <= 14000.0; f *= std::pow(2.0, 1.0 / 12.0)) {
        const std::complex<double> step = std::polar(1.0, 2.0 * std::numbers::pi * f / rate);
        std::complex<double> z = std::polar(0.01, phase(random));
        for (double& x : sum) {
            x += z.imag();
            z *= step;
        }
    }
    std::copy(sum.begin(), sum.end(), table->begin());
    return [table](long long n) { return (*table)[static_cast<std::size_t>(n) % table->size()]; };
}

// The seconds the main processor's A-weighted Infinite average has taken in.
double averagedSeconds(const ChannelProcessor& processor)
{
    const auto engines = processor.metricEngines();
    return engines.empty() ? 0.0 : engines.front()->sessionState().infiniteSeconds[0];
}

} // namespace

class WeightingRates : public CaptureFixture {
protected:
    struct Levels {
        double rate, a, c;
    };

    // Measures 4 s of the pink noise on input `uid`, fed through `fifo` (the server's own pipe
    // source when empty) at `rate`; the rate the processor measured at and its A and C
    // averages since the start, or nothing when it did not measure.
    std::optional<Levels> measure(const std::string& uid, const std::string& fifo, double rate)
    {
        PipeWriter writer(pinkTones(rate), fifo, rate);
        EXPECT_TRUE(writer.ok());
        engine().settings().selectedDeviceUID.set(uid);
        if (!startAndWait()) {
            ADD_FAILURE() << engine().status().errorMessage().value_or("");
            return std::nullopt;
        }
        std::shared_ptr<ChannelProcessor> processor;
        const bool measured = runUntil(
            [&] {
                processor = mainProcessor();
                return processor && averagedSeconds(*processor) >= 4.0;
            },
            15000ms);
        engine().measurement().stop();
        if (!measured)
            return std::nullopt;
        return Levels{processor->sampleRate(), processor->value(laeq), processor->value(lceq)};
    }
};

TEST_F(WeightingRates, PinkNoiseReadsTheSameLAeqAndLCeqAt32kHzAsAt48kHz)
{
    const auto at48 = measure(env("TONVISTA_TEST_PIPE_SOURCE"), {}, sampleRate);
    ASSERT_TRUE(at48);
    const std::string name = "tonvista_weighting_pipe";
    ASSERT_TRUE(loadPipeSource(name, 32000.0)) << "could not load a 32 kHz pipe source";
    const auto at32 = measure(name, pipeSourceFifo_, 32000.0);
    ASSERT_TRUE(at32);
    EXPECT_EQ(at48->rate, 48000.0);
    EXPECT_EQ(at32->rate, 32000.0);
    // The standard's curves give -25.18 dB (A) and -23.38 dB (C) for these tones: 48 kHz
    // reads LAeq 0.19 dB above, 32 kHz 0.10 dB (a bilinear design alone at 32 kHz reads
    // 0.47 dB above, 0.28 dB over 48 kHz). A stretch of zeros in a recording (PipeWire) only
    // lowers a reading, by some hundredths of a decibel.
    for (const Levels& levels : {*at48, *at32}) {
        EXPECT_NEAR(levels.a, -25.18, 0.25) << "LAeq at " << levels.rate << " Hz";
        EXPECT_NEAR(levels.c, -23.38, 0.25) << "LCeq at " << levels.rate << " Hz";
    }
    EXPECT_NEAR(at32->a, at48->a, 0.2) << "LAeq at 32 kHz " << at32->a << ", at 48 kHz " << at48->a;
    EXPECT_NEAR(at32->c, at48->c, 0.2) << "LCeq at 32 kHz " << at32->c << ", at 48 kHz " << at48->c;
}
