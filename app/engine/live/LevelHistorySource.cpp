/*
 * Answers what a view asks about a level history by reading the MeterChannel it points to on every
 * call; the pointer is its only state. Most methods hand out references into the channel. The
 * scale shift, the input losses and the last loudness reset are worked out anew each time, the
 * losses by matching the channel's input marks against the empty points of the recorder.
 */
#include "engine/live/LevelHistorySource.h"

#include "engine/live/MeterChannel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tonvista {

namespace {

// Where the stretch of `recorder` without any value that ends at `end` seconds begins: the
// start of the earliest of the empty history points right before the one `end` falls in
// (`end` itself when the point before holds a value).
double stretchWithoutReadingsBefore(const sonacore::SPLHistoryRecorder& recorder, double end)
{
    const double bucket = recorder.bucketSeconds();
    // A bucket of 0 would divide by zero below, and no point lies before 0 s.
    if (!(bucket > 0.0) || !(end > 0.0))
        return std::max(end, 0.0);
    const int metrics = static_cast<int>(recorder.metrics().size());
    const auto empty = [&](std::int64_t k) {
        // Probes the middle of the point, since at an edge rounding could pick its neighbour: with
        // 0.1 s buckets, point 3 is asked for at 0.35 s.
        const double middle = (static_cast<double>(k) + 0.5) * bucket;
        for (int m = 0; m < metrics; ++m) {
            if (recorder.value(m, middle))
                return false;
        }
        return true;
    };
    // With 0.1 s buckets and an end of 12.34 s this starts at point 123. If points 120 to 122 are
    // empty and 119 holds a value, the result is 12.0 s; if 122 holds one, it is 12.3 s, the start
    // of the point `end` falls in.
    std::int64_t first = static_cast<std::int64_t>(std::floor(end / bucket));
    while (first > 0 && empty(first - 1))
        --first;
    // The product can round to slightly above `end`; the stretch must not begin after it.
    return std::min(end, static_cast<double>(first) * bucket);
}

} // namespace

const QUuid& LevelHistorySource::channelID() const
{
    return channel_->id();
}

const sonacore::SPLHistoryRecorder& LevelHistorySource::recorder() const
{
    return channel_->levelHistory();
}

// A new start replaces the contents of this vector, so references to its elements must not be kept
// across one.
const std::vector<LevelHistoryCalibration>& LevelHistorySource::calibrations() const
{
    return channel_->levelHistoryCalibrations();
}

double LevelHistorySource::scaleShiftDB(const sonacore::CalibrationProfile& inEffect) const
{
    const auto& stretches = calibrations();
    // back() below needs at least one stretch.
    if (stretches.empty())
        return 0.0;
    return stretches.back().scaleShiftDB + inEffect.scaleChangeDB(stretches.back().calibration);
}

const std::optional<LevelHistorySource::TimePoint>& LevelHistorySource::startTime() const
{
    return channel_->levelHistoryStartTime();
}

double LevelHistorySource::pausedSeconds() const
{
    return channel_->levelHistoryPausedSeconds();
}

const std::optional<std::string>& LevelHistorySource::inputDescription() const
{
    return channel_->levelHistoryInputDescription();
}

const std::vector<LevelHistoryInput>& LevelHistorySource::inputChanges() const
{
    return channel_->levelHistoryInputChanges();
}

std::vector<LevelHistoryInputLoss> LevelHistorySource::inputLosses() const
{
    std::vector<LevelHistoryInputLoss> losses;
    const sonacore::SPLHistoryRecorder& history = recorder();
    const auto& changes = inputChanges();
    // A loss begins no earlier than the mark before it.
    double after = 0.0;
    for (const LevelHistoryInput& change : changes) {
        if (change.back) {
            // A return with no break of a history point before it lost nothing to tell.
            const double from = std::max(stretchWithoutReadingsBefore(history, change.elapsed), after);
            // Back at 12.34 s, a start of 12.3 s is under one 0.1 s point and is skipped; a start
            // of 12.0 s is listed.
            if (change.elapsed - from >= history.bucketSeconds())
                losses.push_back({from, change.elapsed, change.description, true});
        }
        // Marks of plain restarts count too, so the gap a restart left is not added to a later
        // loss.
        after = std::max(after, change.elapsed);
    }
    // A loss still going on is listed however short it is, but only in a history that was started
    // and holds something.
    if (channel_->sourceLost() && history.sessionStartDate() && !history.isEmpty()) {
        const double end = history.duration();
        const std::optional<std::string>& description
            = changes.empty() ? inputDescription() : std::optional<std::string>(changes.back().description);
        // Capping `after` at the end keeps a mark later than the recorded duration from putting
        // the loss's start behind its end.
        losses.push_back({std::max(stretchWithoutReadingsBefore(history, end), std::min(after, end)), end,
            description.value_or("Unknown"), false});
    }
    return losses;
}

const std::vector<LevelHistoryEvent>& LevelHistorySource::events() const
{
    return channel_->levelHistoryEvents();
}

std::optional<double> LevelHistorySource::lastLoudnessReset() const
{
    const auto& events = channel_->levelHistoryEvents();
    // Events are appended in time order, so the first match from the back is the latest reset.
    const auto last = std::find_if(events.rbegin(), events.rend(),
        [](const LevelHistoryEvent& e) { return e.kind == LevelHistoryEvent::Kind::loudnessReset; });
    return last == events.rend() ? std::nullopt : std::optional<double>(last->elapsed);
}

} // namespace tonvista
