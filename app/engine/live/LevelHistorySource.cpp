#include "engine/live/LevelHistorySource.h"

#include "engine/live/MeterChannel.h"

#include <algorithm>

namespace tonvista {

const QUuid& LevelHistorySource::channelID() const
{
    return channel_->id();
}

const sonacore::SPLHistoryRecorder& LevelHistorySource::recorder() const
{
    return channel_->levelHistory();
}

const std::vector<LevelHistoryCalibration>& LevelHistorySource::calibrations() const
{
    return channel_->levelHistoryCalibrations();
}

double LevelHistorySource::scaleShiftDB(const sonacore::CalibrationProfile& inEffect) const
{
    const auto& stretches = calibrations();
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

const std::vector<LevelHistoryEvent>& LevelHistorySource::events() const
{
    return channel_->levelHistoryEvents();
}

std::optional<double> LevelHistorySource::lastLoudnessReset() const
{
    const auto& events = channel_->levelHistoryEvents();
    const auto last = std::find_if(events.rbegin(), events.rend(),
        [](const LevelHistoryEvent& e) { return e.kind == LevelHistoryEvent::Kind::loudnessReset; });
    return last == events.rend() ? std::nullopt : std::optional<double>(last->elapsed);
}

} // namespace tonvista
