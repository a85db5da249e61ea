#include "engine/live/MeterChannel.h"

namespace tonvista {

MeterChannel::MeterChannel(QUuid id) : id_(id), live_(std::make_shared<LiveMeterData>()) { }

sonacore::SPLHistoryRecorder& MeterChannel::levelHistory()
{
    if (!levelHistory_) {
        levelHistory_ = std::make_unique<sonacore::SPLHistoryRecorder>(
            sonacore::SPLHistoryRecorder::standardMetrics("user"), 0.1, 144000, 3.0);
    }
    return *levelHistory_;
}

} // namespace tonvista
