#include "sonacore/DSP/PeakPicker.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <vector>

using namespace sonacore;

namespace {

// The meter engine's peak-picker settings for an uncalibrated channel.
PeakPicker::Configuration pickerConfiguration(int maxPeaks = 24)
{
    return PeakPicker::Configuration(80.0, 16000.0, 6.0, -60.0, 100.0, 12.0, maxPeaks);
}

constexpr double rate48k = 48000.0;
constexpr int fft4096 = 4096;
constexpr double df48k = rate48k / fft4096; // 11.71875 Hz

// A flat floor of `floorDB` over `bins` bins.
std::vector<double> flat(std::size_t bins = 2048, double floorDB = -40.0)
{
    return std::vector<double>(bins, floorDB);
}

// A three-bin peak at `bin`: `level` with neighbours `drop` dB lower.
void addPeak(std::vector<double>& s, int bin, double level, double drop = 6.0)
{
    s[static_cast<std::size_t>(bin - 1)] = level - drop;
    s[static_cast<std::size_t>(bin)] = level;
    s[static_cast<std::size_t>(bin + 1)] = level - drop;
}

std::vector<int> bins(const std::vector<TonalPeak>& peaks)
{
    std::vector<int> result;
    for (const auto& p : peaks)
        result.push_back(p.binIndex());
    return result;
}

// The powers beside a spectrum given in dB, as the analysis pass keeps them.
std::vector<double> powerOf(std::span<const double> levelsDB)
{
    std::vector<double> power(levelsDB.size());
    for (std::size_t i = 0; i < levelsDB.size(); ++i)
        power[i] = std::pow(10.0, levelsDB[i] / 10.0);
    return power;
}

} // namespace

TEST(PeakPicker, SearchRangeFollowsTheBinWidth)
{
    // 80 Hz and 16 kHz round to bins 7 and 1365 at 48 kHz / 4096, to 3 and 683 at 96 kHz.
    struct Case {
        double rate;
        int bin;
        bool searched;
    };
    for (const Case c :
        {Case{48000.0, 6, false}, Case{48000.0, 7, true}, Case{48000.0, 1365, true}, Case{48000.0, 1366, false},
            Case{96000.0, 2, false}, Case{96000.0, 3, true}, Case{96000.0, 683, true}, Case{96000.0, 684, false}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, bin " << c.bin);
        auto s = flat();
        addPeak(s, c.bin, 0.0);
        EXPECT_EQ(bins(PeakPicker::findPeaks(s, powerOf(s), c.rate, fft4096, pickerConfiguration())),
            c.searched ? std::vector<int>{c.bin} : std::vector<int>{});
    }
}

TEST(PeakPicker, NoiseFloorWindowAndGuardWidths)
{
    // A +3 dB bin (not prominent, so it stays in the floor estimate) inside the window
    // raises the floor of a peak 500 bins up; just outside it does not. The window is
    // round(100 Hz / df) bins: 9 at 48 kHz, 4 at 96 kHz; the guard of 1 bin leaves the
    // peak's own neighbours out, so a floor of exactly 0 dB is read beside them.
    struct Case {
        double rate;
        int distance;
        bool raised;
    };
    for (const Case c :
        {Case{48000.0, 9, true}, Case{48000.0, 10, false}, Case{96000.0, 4, true}, Case{96000.0, 5, false}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, distance " << c.distance);
        auto s = flat(2048, 0.0);
        addPeak(s, 500, 30.0);
        s[500 + static_cast<std::size_t>(c.distance)] = 10.0 * std::log10(2.0);
        const auto peaks = PeakPicker::findPeaks(s, powerOf(s), c.rate, fft4096, pickerConfiguration());
        ASSERT_EQ(peaks.size(), 1u);
        const int window = c.rate == 48000.0 ? 9 : 4;
        const double outside = 2.0 * window - 2.0; // window bins without the guard's three
        const double expected = c.raised ? 10.0 * std::log10((outside + 1.0) / outside) : 0.0;
        EXPECT_NEAR(peaks[0].noiseFloorDB(), expected, 1e-12);
    }
}

TEST(PeakPicker, GuardCoveringTheWindowGivesThePlainWindowMean)
{
    // Guard 100 Hz >= window 100 Hz (9 bins): the floor is the mean of all 19 bins. The
    // first estimate (the same mean, about 19 dB) removes the 30 dB peak bin but not its
    // 24 dB neighbours, which then count in the second.
    for (double guardHz : {100.0, 250.0}) {
        auto config = pickerConfiguration();
        config.noiseFloorGuardHz = guardHz;
        auto s = flat(2048, 0.0);
        addPeak(s, 500, 30.0);
        const auto peaks = PeakPicker::findPeaks(s, powerOf(s), rate48k, fft4096, config);
        ASSERT_EQ(peaks.size(), 1u);
        EXPECT_NEAR(peaks[0].noiseFloorDB(), 10.0 * std::log10((16.0 + 2.0 * std::pow(10.0, 2.4)) / 19.0), 1e-12);
    }
}

TEST(PeakPicker, StrongToneDoesNotRaiseTheFloorAroundIt)
{
    // An 80 dB tone six bins from a 10 dB one, over a 0 dB floor. The first estimate at the
    // weak tone holds the strong one (about 70 dB), but the strong tone's bins stand out
    // from their own first estimates by more than the prominence and are removed: the
    // second estimate is 13 floor bins of 16, and the weak tone is found.
    auto s = flat(2048, 0.0);
    addPeak(s, 700, 80.0);
    addPeak(s, 706, 10.0);
    const auto peaks = PeakPicker::findPeaks(s, powerOf(s), rate48k, fft4096, pickerConfiguration());
    ASSERT_EQ(bins(peaks), (std::vector<int>{700, 706}));
    EXPECT_NEAR(peaks[1].noiseFloorDB(), 10.0 * std::log10(13.0 / 16.0), 1e-9);
}

TEST(PeakPicker, NothingFoundInUnusableInput)
{
    auto withPeak = flat();
    addPeak(withPeak, 500, 0.0);
    const auto config = pickerConfiguration();
    const std::vector<double> fourBins{-40, -30, 0, -30};
    EXPECT_TRUE(PeakPicker::findPeaks(fourBins, powerOf(fourBins), rate48k, fft4096, config).empty());
    EXPECT_TRUE(PeakPicker::findPeaks(withPeak, powerOf(withPeak), 0.0, fft4096, config).empty());
    EXPECT_TRUE(PeakPicker::findPeaks(withPeak, powerOf(withPeak), rate48k, 0, config).empty());
    EXPECT_TRUE(PeakPicker::findPeaks(withPeak, powerOf(withPeak), -rate48k, fft4096, config).empty());
    EXPECT_TRUE(PeakPicker::findPeaks(flat(), powerOf(flat()), rate48k, fft4096, config).empty()); // featureless

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto zeroWidth = config;
    zeroWidth.minFrequencyHz = zeroWidth.maxFrequencyHz = 500 * df48k;
    auto negativeMax = config;
    negativeMax.maxPeaks = -1;
    auto infiniteWindow = config;
    infiniteWindow.noiseFloorWindowHz = inf;
    auto nanMin = config;
    nanMin.minFrequencyHz = nan;
    auto hugeMax = config;
    hugeMax.maxFrequencyHz = 1e300;
    for (const auto& c : {zeroWidth, negativeMax, infiniteWindow, nanMin, hugeMax})
        EXPECT_TRUE(PeakPicker::findPeaks(withPeak, powerOf(withPeak), rate48k, fft4096, c).empty());

    // Infinities and NaNs in the spectrum do not make up peaks (nor undefined behaviour).
    auto broken = withPeak;
    broken[300] = inf;
    broken[301] = nan;
    broken[302] = -inf;
    EXPECT_EQ(bins(PeakPicker::findPeaks(broken, powerOf(broken), rate48k, fft4096, config)), std::vector<int>{500});
}

TEST(PeakPicker, NeighbourAndPlateauRules)
{
    const auto config = pickerConfiguration();
    // A one-bin spike 30 dB up is not a tone; with both neighbours 6 dB below it, it is,
    // exactly at its bin.
    auto spike = flat();
    spike[400] = -10.0;
    EXPECT_TRUE(PeakPicker::findPeaks(spike, powerOf(spike), rate48k, fft4096, config).empty());
    addPeak(spike, 400, -10.0);
    const auto found = PeakPicker::findPeaks(spike, powerOf(spike), rate48k, fft4096, config);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].frequencyHz(), 400 * df48k);
    EXPECT_EQ(found[0].levelDB(), -10.0);
    // Neighbours less than half the prominence above the floor: rejected.
    auto shallow = flat();
    addPeak(shallow, 400, -10.0, 28.0);
    EXPECT_TRUE(PeakPicker::findPeaks(shallow, powerOf(shallow), rate48k, fft4096, config).empty());
    // A two-bin plateau gives one peak, the left bin. Below the minimum level: nothing.
    auto plateau = flat();
    plateau[599] = plateau[602] = -25.0;
    plateau[600] = plateau[601] = -10.0;
    EXPECT_EQ(bins(PeakPicker::findPeaks(plateau, powerOf(plateau), rate48k, fft4096, config)), std::vector<int>{600});
    auto quiet = config;
    quiet.minPeakLevelDB = -9.0;
    EXPECT_TRUE(PeakPicker::findPeaks(plateau, powerOf(plateau), rate48k, fft4096, quiet).empty());
}

TEST(PeakPicker, ParabolicInterpolationIsExactOnAParabola)
{
    // Levels sampled from a parabola in dB recover its vertex exactly: the fractional
    // offset's sign follows the higher neighbour, zero for a symmetric peak.
    for (double offset : {-0.4, -0.15, 0.0, 0.2, 0.45}) {
        SCOPED_TRACE(offset);
        auto s = flat();
        const double vertex = 800.0 + offset, top = -5.0, curvature = 4.0;
        for (int i = 799; i <= 801; ++i)
            s[static_cast<std::size_t>(i)] = top - curvature * (i - vertex) * (i - vertex);
        const auto peaks = PeakPicker::findPeaks(s, powerOf(s), rate48k, fft4096, pickerConfiguration());
        ASSERT_EQ(peaks.size(), 1u);
        EXPECT_EQ(peaks[0].binIndex(), 800);
        EXPECT_NEAR(peaks[0].frequencyHz(), vertex * df48k, 1e-9);
        EXPECT_NEAR(peaks[0].levelDB(), top, 1e-9);
    }
}

TEST(PeakPicker, MostProminentKeptThenAscendingFrequency)
{
    // 30 qualifying peaks 20 bins apart with prominence falling with frequency, except two
    // of equal prominence at the cut: the lower of those is kept.
    auto s = flat(2048, -60.0);
    std::vector<double> levels;
    for (int k = 0; k < 30; ++k)
        levels.push_back(-10.0 - 0.5 * k);
    levels[24] = levels[23]; // the 24th and 25th tie
    for (int k = 0; k < 30; ++k)
        addPeak(s, 1300 - 20 * k, levels[static_cast<std::size_t>(k)]);
    const auto all = PeakPicker::findPeaks(s, powerOf(s), rate48k, fft4096, pickerConfiguration(100));
    ASSERT_EQ(all.size(), 30u);
    const auto kept = PeakPicker::findPeaks(s, powerOf(s), rate48k, fft4096, pickerConfiguration(24));
    ASSERT_EQ(kept.size(), 24u);
    for (std::size_t i = 0; i < kept.size(); ++i) // ascending, and the 24 highest bins (most prominent)
        EXPECT_EQ(kept[i].binIndex(), 1300 - 20 * (23 - static_cast<int>(i)) - (i == 0 ? 20 : 0)) << i;
    EXPECT_TRUE(PeakPicker::findPeaks(s, powerOf(s), rate48k, fft4096, pickerConfiguration(0)).empty());
}

TEST(PeakPicker, WorkspaceGivesTheSameResultFrameAfterFrame)
{
    PeakPicker::Workspace workspace;
    workspace.reserve(2048);
    auto a = flat();
    addPeak(a, 300, -10.0);
    auto b = flat(1024);
    addPeak(b, 700, -20.0);
    addPeak(b, 200, -20.0);
    for (int round = 0; round < 2; ++round) {
        for (const auto* s : {&a, &b}) {
            const auto viaWorkspace
                = PeakPicker::findPeaks(*s, powerOf(*s), rate48k, fft4096, pickerConfiguration(), workspace);
            const auto fresh = PeakPicker::findPeaks(*s, powerOf(*s), rate48k, fft4096, pickerConfiguration());
            EXPECT_EQ(std::vector<TonalPeak>(viaWorkspace.begin(), viaWorkspace.end()), fresh);
        }
    }
}

TEST(PeakPicker, SineBetweenBinsFoundWithinATenthOfABin)
{
    // A Hann-windowed 4096-point spectrum of a sine in white noise, computed with FFTW.
    constexpr int n = fft4096;
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1e-4);
    for (double offset : {0.0, 0.1, 0.25, 0.37, 0.5, 0.63, 0.81}) {
        for (double bin : {37.0, 321.0, 1250.0}) {
            const double f = (bin + offset) * df48k;
            SCOPED_TRACE(testing::Message() << f << " Hz");
            double windowSum = 0.0;
            for (int i = 0; i < n; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
                windowSum += w;
                in[i] = static_cast<float>(
                    w * (0.1 * std::sin(2.0 * std::numbers::pi * f * i / rate48k + 0.3) + noise(random)));
            }
            fftwf_execute(plan);
            std::vector<double> spectrum(n / 2);
            for (int k = 0; k < n / 2; ++k) {
                const double magnitude = 2.0 * std::hypot(out[k][0], out[k][1]) / windowSum;
                spectrum[static_cast<std::size_t>(k)] = 20.0 * std::log10(std::max(magnitude, 1e-9));
            }
            const auto peaks = PeakPicker::findPeaks(spectrum, powerOf(spectrum), rate48k, n, pickerConfiguration());
            ASSERT_FALSE(peaks.empty());
            const auto strongest = *std::max_element(
                peaks.begin(), peaks.end(), [](const auto& x, const auto& y) { return x.levelDB() < y.levelDB(); });
            EXPECT_NEAR(strongest.frequencyHz(), f, 0.1 * df48k);
            // Hann scalloping is at most 1.42 dB; the parabola recovers most of it.
            EXPECT_NEAR(strongest.levelDB(), -20.0, 0.5);
        }
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}

TEST(PeakPicker, MeasureBandwidth)
{
    // A triangle in dB falling s dB per bin reaches -3 dB 3/s bins either side: 6/s bins wide.
    for (double slope : {6.0, 3.0, 1.0, 0.25}) {
        std::vector<double> s(200);
        for (int i = 0; i < 200; ++i)
            s[static_cast<std::size_t>(i)] = -slope * std::abs(i - 100);
        EXPECT_NEAR(*PeakPicker::measureBandwidth(s, 100, 0.0, df48k, 50), 6.0 / slope * df48k, 1e-9) << slope;
    }
    const std::vector<double> s{-40, -20, -6, 0, -6, -20, -40};
    EXPECT_DOUBLE_EQ(*PeakPicker::measureBandwidth(s, 3, 0.0, df48k, 50), df48k);
    // Leaving the spectrum, too few search steps or unusable arguments: no bandwidth.
    EXPECT_FALSE(PeakPicker::measureBandwidth(std::vector<double>{0, -6, -20}, 0, 0.0, df48k, 50));
    EXPECT_FALSE(PeakPicker::measureBandwidth(std::vector<double>{-20, -6, 0}, 2, 0.0, df48k, 50));
    const std::vector<double> wide{-40, -20, -2, 0, -2, -20, -40};
    EXPECT_FALSE(PeakPicker::measureBandwidth(wide, 3, 0.0, df48k, 1));
    EXPECT_TRUE(PeakPicker::measureBandwidth(wide, 3, 0.0, df48k, 2));
    EXPECT_FALSE(PeakPicker::measureBandwidth(s, -1, 0.0, df48k, 50));
    EXPECT_FALSE(PeakPicker::measureBandwidth(s, 7, 0.0, df48k, 50));
    EXPECT_FALSE(PeakPicker::measureBandwidth(s, 3, 0.0, 0.0, 50));
    EXPECT_FALSE(PeakPicker::measureBandwidth(s, 3, 0.0, df48k, 0));
    // Equal levels at the crossing (a level passed above the bin's own): the edge is the outer bin.
    const std::vector<double> shelf{-9, -9, -9, -9, -9};
    EXPECT_DOUBLE_EQ(*PeakPicker::measureBandwidth(shelf, 2, 0.0, 1.0, 50), 2.0);
}

namespace {

// The peak search written plainly, step by step, without the shortcuts of the real one
// (restricted ranges, branch-free candidates, power-domain pre-test): a reference for
// random spectra and settings.
std::vector<TonalPeak> plainFindPeaks(
    const std::vector<double>& s, double rate, int size, const PeakPicker::Configuration& c)
{
    const auto n = static_cast<long>(s.size());
    const double df = rate / size;
    if (!(df > 0) || n < 5)
        return {};
    const long W = std::max(std::lround(c.noiseFloorWindowHz / df), 1L);
    const long G = std::max(std::lround(c.noiseFloorGuardHz / df), 0L);
    const long lo = std::max(std::lround(c.minFrequencyHz / df), 2L);
    const long hi = std::min(std::lround(c.maxFrequencyHz / df), n - 3);
    if (lo >= hi)
        return {};
    const auto box = [&](const std::vector<double>& p) {
        std::vector<double> out(p.size());
        for (long i = 0; i < n; ++i) {
            double sOut = 0, sIn = 0;
            long kOut = 0, kIn = 0;
            for (long j = std::max(i - W, 0L); j <= std::min(i + W, n - 1); ++j, ++kOut)
                sOut += p[static_cast<std::size_t>(j)];
            for (long j = std::max(i - G, 0L); j <= std::min(i + G, n - 1); ++j, ++kIn)
                sIn += p[static_cast<std::size_t>(j)];
            out[static_cast<std::size_t>(i)]
                = kOut - kIn >= 1 ? (sOut - sIn) / double(kOut - kIn) : sOut / double(kOut);
        }
        return out;
    };
    std::vector<double> p(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        p[i] = std::pow(10.0, s[i] / 10.0);
    const auto f1 = box(p);
    auto q = p;
    for (std::size_t i = 0; i < q.size(); ++i)
        if (p[i] > std::pow(10.0, c.prominenceThresholdDB / 10.0) * f1[i])
            q[i] = 0;
    const auto f2 = box(q);
    std::vector<TonalPeak> peaks;
    const double pr = c.prominenceThresholdDB;
    for (long i = lo; i <= hi; ++i) {
        const auto u = static_cast<std::size_t>(i);
        const double a = s[u - 1], L = s[u], b = s[u + 1], fl = 10 * std::log10(std::max(f2[u], 1e-12));
        if (a < L && b <= L && L >= c.minPeakLevelDB && L - fl >= pr && a >= fl + pr / 2 && b >= fl + pr / 2) {
            const double den = a - 2 * L + b;
            const double d = den == 0 ? 0.0 : 0.5 * (a - b) / den;
            peaks.push_back({(i + d) * df, den == 0 ? L : L - 0.25 * (a - b) * d, fl, static_cast<int>(i)});
        }
    }
    std::stable_sort(
        peaks.begin(), peaks.end(), [](const auto& x, const auto& y) { return x.prominenceDB() > y.prominenceDB(); });
    if (peaks.size() > static_cast<std::size_t>(c.maxPeaks))
        peaks.resize(static_cast<std::size_t>(c.maxPeaks));
    std::stable_sort(
        peaks.begin(), peaks.end(), [](const auto& x, const auto& y) { return x.frequencyHz() < y.frequencyHz(); });
    return peaks;
}

} // namespace

TEST(PeakPicker, AgreesWithThePlainAlgorithmOnRandomSpectra)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::exponential_distribution<double> rayleighPower(1.0);
    PeakPicker::Workspace workspace; // reused across sizes and settings
    int peaksCompared = 0;
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = 5 + static_cast<std::size_t>(uniform(random) * 600);
        const double rate = uniform(random) < 0.5 ? 48000.0 : 8000.0 + uniform(random) * 90000.0;
        const int size = 2 * static_cast<int>(n);
        std::vector<double> s(n);
        for (auto& level : s) // noise: exponential power per bin, about -50 dB
            level = -50.0 + 10.0 * std::log10(rayleighPower(random) + 1e-30);
        for (int tone = 0; tone < 8; ++tone) {
            const auto bin = static_cast<std::size_t>(1 + uniform(random) * static_cast<double>(n - 2));
            const double level = -40.0 + 40.0 * uniform(random);
            s[bin] = std::max(s[bin], level);
            s[bin - 1] = std::max(s[bin - 1], level - 1.0 - 8.0 * uniform(random));
            s[bin + 1] = std::max(s[bin + 1], level - 1.0 - 8.0 * uniform(random));
        }
        const double df = rate / size;
        const PeakPicker::Configuration c(uniform(random) * 40.0 * df,
            uniform(random) * static_cast<double>(n) * df * 1.2, 3.0 + 9.0 * uniform(random),
            -70.0 + 30.0 * uniform(random), uniform(random) * 25.0 * df, uniform(random) * 6.0 * df,
            static_cast<int>(uniform(random) * 30.0));
        SCOPED_TRACE(testing::Message() << "round " << round);
        const auto expected = plainFindPeaks(s, rate, size, c);
        const auto found = PeakPicker::findPeaks(s, powerOf(s), rate, size, c, workspace);
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].binIndex(), expected[i].binIndex());
            EXPECT_NEAR(found[i].frequencyHz(), expected[i].frequencyHz(), 1e-9);
            EXPECT_NEAR(found[i].levelDB(), expected[i].levelDB(), 1e-9);
            EXPECT_NEAR(found[i].noiseFloorDB(), expected[i].noiseFloorDB(), 1e-9);
        }
        peaksCompared += static_cast<int>(found.size());
    }
    EXPECT_GT(peaksCompared, 300);
}
