#include "sonacore/DSP/RingOutDetector.h"

#include "sonacore/DSP/MusicalNoteNaming.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sonacore {

namespace {

double seconds(RingOutDetector::Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Frames per second the buffers are sized for at set-up (the display rate).
constexpr double plannedFrameRate = 60.0;

std::uint64_t initialSeed(const void* self)
{
    try {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No entropy source: identifiers need only be distinct, not secret.
        return static_cast<std::uint64_t>(RingOutDetector::Clock::now().time_since_epoch().count())
            ^ reinterpret_cast<std::uintptr_t>(self);
    }
}

} // namespace

// MARK: Configuration

RingOutDetector::Configuration RingOutDetector::Configuration::of(
    Sensitivity sensitivity, PeakPicker::Configuration peakPicker)
{
    Configuration configuration{.peakPicker = peakPicker};
    configuration.apply(sensitivity);
    return configuration;
}

void RingOutDetector::Configuration::apply(Sensitivity sensitivity)
{
    const SensitivityValues& v = valuesOf(sensitivity);
    minTrackAgeSeconds = v.minTrackAgeSeconds;
    minGrowthRateDBPerSecond = v.minGrowthRateDBPerSecond;
    minTotalRiseDB = v.minTotalRiseDB;
    minAlertProminenceDB = v.minAlertProminenceDB;
    maxFrequencyDeviationCents = v.maxFrequencyDeviationCents;
}

// MARK: History

void RingOutDetector::History::reserve(std::size_t capacity)
{
    if (capacity <= storage_.size())
        return;
    std::vector<Sample> grown(capacity);
    for (std::size_t i = 0; i < count_; ++i)
        grown[i] = (*this)[i];
    storage_.swap(grown);
    head_ = 0;
}

void RingOutDetector::History::push_back(const Sample& sample)
{
    if (count_ > 0 && sample.date < back().date)
        ordered_ = false;
    if (count_ == storage_.size())
        reserve(std::max<std::size_t>(2 * storage_.size(), 16)); // only past the reserved size
    ++count_;
    (*this)[count_ - 1] = sample;
}

// MARK: Detector

RingOutDetector::RingOutDetector(double sampleRate, int fftSize, Configuration configuration)
    : configuration_(configuration), sampleRate_(sampleRate), fftSize_(fftSize), idSource_(initialSeed(this))
{
    deriveConstants();
    // Set-up: room for the tracks and histories of a busy spectrum at the display rate, so
    // that the frame update does not allocate.
    const double historyFrames = configuration_.historyDurationSeconds * plannedFrameRate;
    historyReserve_ = std::isfinite(historyFrames) && historyFrames > 0.0
        ? static_cast<std::size_t>(std::min(historyFrames, 4096.0)) + 8
        : 128;
    const auto maxPeaks = static_cast<std::size_t>(std::clamp(configuration_.peakPicker.maxPeaks, 0, 256));
    tracks_.reserve(4 * maxPeaks + 8);
    spare_.reserve(4 * maxPeaks + 8);
    for (std::size_t i = 0; i < 2 * maxPeaks; ++i) {
        spare_.emplace_back();
        spare_.back().history.reserve(historyReserve_);
    }
    newAlerts_.reserve(maxPeaks);
    // Spectra have fftSize / 2 bins; the reserve stops at sizes no analyzer uses (the
    // workspace still grows for larger spectra).
    if (fftSize > 0)
        peakWorkspace_.reserve(static_cast<std::size_t>(std::min(fftSize, 1 << 20)) / 2 + 1);
}

RingOutDetector::~RingOutDetector() = default;

void RingOutDetector::setConfiguration(const Configuration& configuration)
{
    configuration_ = configuration;
    deriveConstants();
}

void RingOutDetector::deriveConstants()
{
    binWidthHz_ = sampleRate_ / static_cast<double>(fftSize_);
    semitoneTolerance_ = std::exp2(configuration_.trackingToleranceSemitoneFraction / 12.0) - 1.0;
    deviationTolerance_ = std::exp2(configuration_.maxFrequencyDeviationCents / 1200.0) - 1.0;
}

void RingOutDetector::reset()
{
    for (Track& track : tracks_)
        spare_.push_back(std::move(track));
    tracks_.clear();
    newAlerts_.clear();
    currentLiveAlert_.reset();
}

void RingOutDetector::startTrack(const TonalPeak& peak, TimePoint t)
{
    if (spare_.empty()) {
        tracks_.emplace_back();
        tracks_.back().history.reserve(historyReserve_);
    } else {
        tracks_.push_back(std::move(spare_.back()));
        spare_.pop_back();
    }
    Track& track = tracks_.back();
    track.firstSeenDate = track.lastUpdateDate = t;
    track.emaLevelDB = track.runningMaxEmaLevelDB = peak.levelDB();
    track.emaFrequencyHz = peak.frequencyHz();
    track.hasAlerted = false;
    track.matched = false; // a later peak of the same frame may still match it
    track.history.clear();
    track.history.push_back({t, peak.levelDB(), peak.levelDB(), peak.frequencyHz()});
}

void RingOutDetector::updateTrack(Track& track, const TonalPeak& peak, TimePoint t)
{
    // Out-of-order or repeated frame times count as a microsecond: the update stays tiny.
    const double dt = std::max(seconds(t - track.lastUpdateDate), 1e-6);
    const double w = 1.0 - std::exp(-dt / configuration_.emaTimeConstantSeconds);
    track.emaLevelDB += w * (peak.levelDB() - track.emaLevelDB);
    track.emaFrequencyHz += w * (peak.frequencyHz() - track.emaFrequencyHz);
    track.lastUpdateDate = t;
    track.runningMaxEmaLevelDB = std::max(track.runningMaxEmaLevelDB, track.emaLevelDB);
    track.history.push_back({t, track.emaLevelDB, peak.levelDB(), peak.frequencyHz()});

    // Keep the samples of the last historyDurationSeconds (one exactly at the cut-off stays),
    // in order. Frame times normally ascend, so this drops a few samples at the front.
    History& h = track.history;
    const double keepSeconds = configuration_.historyDurationSeconds;
    if (h.ordered()) {
        while (h.size() > 0 && seconds(t - h.front().date) > keepSeconds)
            h.pop_front();
        return;
    }
    std::size_t kept = 0;
    const std::size_t count = h.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (seconds(t - h[i].date) > keepSeconds)
            continue;
        if (kept != i)
            h[kept] = h[i];
        ++kept;
    }
    h.truncate(kept);
}

std::optional<double> RingOutDetector::linearRegressionSlopePerSecond(
    const History& history, bool raw, TimePoint now, double maxAgeSeconds)
{
    bool haveOrigin = false;
    TimePoint origin{};
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const Sample& s = history[i];
        if (seconds(now - s.date) > maxAgeSeconds)
            continue;
        if (!haveOrigin) {
            origin = s.date;
            haveOrigin = true;
        }
        const double x = seconds(s.date - origin);
        const double y = raw ? s.rawLevelDB : s.levelDB;
        n += 1.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    if (n < 2.0)
        return std::nullopt;
    const double d = n * sxx - sx * sx;
    if (d == 0.0)
        return std::nullopt;
    return (n * sxy - sx * sy) / d;
}

bool RingOutDetector::trackSatisfiesGrowth(const Track& track) const
{
    const Configuration& c = configuration_;
    const History& h = track.history;
    if (!(seconds(track.lastUpdateDate - track.firstSeenDate) >= c.minTrackAgeSeconds))
        return false;
    if (h.size() < 3)
        return false;
    // The tests have no side effects, so the constant-time ones go before the regressions:
    // most tracks (steady tones, noise) fail here at once.
    if (!(track.emaLevelDB - h.front().levelDB >= c.minTotalRiseDB))
        return false;
    if (!(track.emaLevelDB >= track.runningMaxEmaLevelDB - c.nearRunningMaxToleranceDB))
        return false;
    // Long slope over the smoothed levels of the whole history.
    const auto longSlope
        = linearRegressionSlopePerSecond(h, false, track.lastUpdateDate, std::numeric_limits<double>::infinity());
    if (!longSlope || !(*longSlope >= c.minGrowthRateDBPerSecond))
        return false;
    // Recent slope over the raw peak levels: the tone is still growing now.
    std::size_t recent = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        if (seconds(track.lastUpdateDate - h[i].date) <= c.recentGrowthWindowSeconds)
            ++recent;
    }
    if (recent < 3)
        return false;
    const auto recentSlope = linearRegressionSlopePerSecond(h, true, track.lastUpdateDate, c.recentGrowthWindowSeconds);
    if (!recentSlope || !(*recentSlope >= c.minGrowthRateDBPerSecond))
        return false;
    // Stable frequency: population standard deviation of the raw peak frequencies.
    double mean = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i)
        mean += h[i].frequencyHz;
    mean /= static_cast<double>(h.size());
    double variance = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i)
        variance += (h[i].frequencyHz - mean) * (h[i].frequencyHz - mean);
    variance /= static_cast<double>(h.size());
    const double allowed = std::max(mean * deviationTolerance_, c.minFrequencyDeviationBins * binWidthHz_);
    return std::sqrt(variance) <= allowed;
}

bool RingOutDetector::looksLikeFeedback(const TonalPeak& peak, std::span<const TonalPeak> peaks, double binWidth) const
{
    const Configuration& c = configuration_;
    if (!(peak.prominenceDB() >= c.minAlertProminenceDB))
        return false;
    if (c.harmonicPartnerLimit < 1)
        return true;
    const double f = peak.frequencyHz();
    const double tolerance = c.harmonicRatioTolerance;
    const auto isOther = [&](const TonalPeak& p) { return std::fabs(p.frequencyHz() - f) > binWidth; };

    // Number of other peaks on harmonics 1...maxHarmonicNumber of `fundamental`.
    const auto partners = [&](double fundamental) {
        int count = 0;
        for (const TonalPeak& p : peaks) {
            if (!isOther(p))
                continue;
            for (int h = 1; h <= c.maxHarmonicNumber; ++h) {
                const double harmonic = h * fundamental;
                if (std::fabs(p.frequencyHz() - harmonic) <= harmonic * tolerance) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    };

    // The peak as a fundamental, then every lower peak of which it is the 2nd to
    // maxHarmonicNumber-th harmonic (that lower peak is then one of its own partners).
    if (partners(f) >= c.harmonicPartnerLimit)
        return false;
    for (const TonalPeak& p : peaks) {
        if (!isOther(p) || !(p.frequencyHz() < f) || !(p.frequencyHz() > 0.0))
            continue;
        const double n = std::round(f / p.frequencyHz());
        if (!(n >= 2.0 && n <= static_cast<double>(c.maxHarmonicNumber)))
            continue;
        if (std::fabs(f - n * p.frequencyHz()) > n * p.frequencyHz() * tolerance)
            continue;
        if (partners(p.frequencyHz()) >= c.harmonicPartnerLimit)
            return false;
    }
    return true;
}

std::optional<RingAlert> RingOutDetector::makeAlert(
    std::span<const double> spectrumDB, const TonalPeak& peak, double frequencyHz, TimePoint t)
{
    const Configuration& c = configuration_;
    auto note = MusicalNoteNaming::nearestNote(frequencyHz, MusicalNoteNaming::a4Frequency);
    if (!note)
        return std::nullopt;
    const double df = binWidthHz_;
    const double bandwidth
        = PeakPicker::measureBandwidth(spectrumDB, peak.binIndex(), peak.levelDB(), df, c.bandwidthMaxSearchBins)
              .value_or(4.0 * df);
    double q = frequencyHz / bandwidth;
    if (bandwidth < df * c.minBandwidthResolutionBins)
        q = std::min(q, c.qResolutionCeiling); // the bin grid cannot show a narrower notch
    q = std::min(std::max(q, c.minQ), c.maxQ);
    double cut = std::round(peak.prominenceDB());
    cut = std::min(std::max(cut, c.minSuggestedCutDB), c.maxSuggestedCutDB);
    const Uuid id = Uuid::fromRandomBits(idSource_(), idSource_());
    return RingAlert(id, frequencyHz, std::move(*note), -cut, q, bandwidth, t);
}

std::span<const RingAlert> RingOutDetector::update(
    std::span<const double> spectrumDB, std::span<const double> spectrumPower, TimePoint frameTime)
{
    const Configuration& c = configuration_;
    const TimePoint t = frameTime;
    const double df = binWidthHz_;
    newAlerts_.clear();
    const auto peaks
        = PeakPicker::findPeaks(spectrumDB, spectrumPower, sampleRate_, fftSize_, c.peakPicker, peakWorkspace_);

    for (Track& track : tracks_)
        track.matched = false;
    std::optional<RingAlert> live;
    double liveLevel = 0.0;

    for (const TonalPeak& peak : peaks) {
        const double f = peak.frequencyHz();
        const double tolerance = std::max(f * semitoneTolerance_, df * c.trackingToleranceMinBins);
        // The nearest unmatched track within tolerance; of equal distances the earlier.
        std::size_t winner = tracks_.size();
        double winnerDistance = 0.0;
        for (std::size_t i = 0; i < tracks_.size(); ++i) {
            if (tracks_[i].matched)
                continue;
            const double d = std::fabs(tracks_[i].emaFrequencyHz - f);
            if (d <= tolerance && (winner == tracks_.size() || d < winnerDistance)) {
                winner = i;
                winnerDistance = d;
            }
        }
        if (winner == tracks_.size()) {
            startTrack(peak, t);
            continue;
        }
        Track& track = tracks_[winner];
        track.matched = true;
        updateTrack(track, peak, t);
        if (!track.hasAlerted && trackSatisfiesGrowth(track) && looksLikeFeedback(peak, peaks, df)) {
            track.hasAlerted = true;
            if (auto alert = makeAlert(spectrumDB, peak, track.emaFrequencyHz, t))
                newAlerts_.push_back(std::move(*alert));
        }
        if (track.hasAlerted) {
            // The strongest alerted track of the frame is the live alert; of equal smoothed
            // levels the earlier (lower) peak.
            if (!live || track.emaLevelDB > liveLevel) {
                if (auto alert = makeAlert(spectrumDB, peak, f, t)) {
                    live = std::move(alert);
                    liveLevel = track.emaLevelDB;
                }
            }
        }
    }

    // Tracks not matched for longer than maxMissedSeconds have gone away; keep their storage.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (seconds(t - tracks_[i].lastUpdateDate) > c.maxMissedSeconds) {
            spare_.push_back(std::move(tracks_[i]));
            continue;
        }
        if (kept != i)
            tracks_[kept] = std::move(tracks_[i]);
        ++kept;
    }
    tracks_.resize(kept);

    currentLiveAlert_ = std::move(live);
    return newAlerts_;
}

} // namespace sonacore
