#include "engine/live/LevelHistorySource.h"

#include "engine/live/MeterChannel.h"

namespace tonvista {

const QUuid& LevelHistorySource::channelID() const
{
    return channel_->id();
}

const sonacore::SPLHistoryRecorder& LevelHistorySource::recorder() const
{
    return channel_->levelHistory();
}

const std::optional<sonacore::CalibrationProfile>& LevelHistorySource::calibration() const
{
    return channel_->levelHistoryCalibration();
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

} // namespace tonvista
