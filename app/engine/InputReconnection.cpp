// The wait for lost inputs: one attempt a second per input, the notice while they are away.

#include "engine/InputReconnection.h"

#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tonvista {

namespace {

// "14:02:11" in local time.
std::string clockTime(std::chrono::system_clock::time_point time)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")).toStdString();
}

} // namespace

std::string lostInputName(const LostInput& input)
{
    // The default input is named with the device it measured, also where it stood in for
    // a device that was not listed.
    if (input.device && input.deviceUID != systemOutputUID
        && (!input.deviceUID || *input.deviceUID != input.device->uid))
        return "Default Input (" + input.device->name + ")";
    if (input.device)
        return input.device->name;
    if (input.deviceUID == systemOutputUID)
        return "System Output";
    return "Default Input";
}

InputReconnection::InputReconnection(
    EngineStatus& status, OpenFunction open, std::chrono::milliseconds interval, WallClock wallClock)
    : status_(status), open_(std::move(open)), wallClock_(std::move(wallClock)), timer_(std::make_unique<QTimer>())
{
    timer_->setInterval(interval);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { attemptAll(); });
}

InputReconnection::~InputReconnection() = default;

void InputReconnection::wait(LostInput input)
{
    const auto same = std::find_if(waiting_.begin(), waiting_.end(),
        [&input](const Waiting& waiting) { return waiting.input.deviceUID == input.deviceUID; });
    if (same == waiting_.end()) {
        waiting_.push_back({std::move(input), std::nullopt, wallClock_()});
    } else {
        for (const QUuid& id : input.channels) {
            if (std::find(same->input.channels.begin(), same->input.channels.end(), id) == same->input.channels.end())
                same->input.channels.push_back(id);
        }
        same->input.lossMessage = std::move(input.lossMessage);
    }
    if (!timer_->isActive())
        timer_->start();
    publish();
}

void InputReconnection::attemptFailed(int attempt)
{
    // The input stays waited for; the timer's next second tries it again.
    if (const auto waiting = findAttempt(attempt); waiting != waiting_.end())
        waiting->attempt.reset();
}

std::optional<LostInput> InputReconnection::endWait(int attempt)
{
    const auto waiting = findAttempt(attempt);
    if (waiting == waiting_.end())
        return std::nullopt;
    LostInput input = std::move(waiting->input);
    waiting_.erase(waiting);
    if (waiting_.empty())
        timer_->stop();
    publish();
    return input;
}

void InputReconnection::cancel()
{
    waiting_.clear();
    timer_->stop();
    publish();
}

void InputReconnection::keepWaitingFor(const std::function<bool(const QUuid& id)>& keeps)
{
    if (waiting_.empty())
        return;
    for (Waiting& waiting : waiting_) {
        std::erase_if(waiting.input.channels, [&keeps](const QUuid& id) { return !keeps(id); });
        waiting.attempt.reset();
    }
    std::erase_if(waiting_, [](const Waiting& waiting) { return waiting.input.channels.empty(); });
    if (waiting_.empty())
        timer_->stop();
    publish();
}

bool InputReconnection::isWaitingFor(const QUuid& id) const
{
    return std::any_of(waiting_.begin(), waiting_.end(), [&id](const Waiting& waiting) {
        return std::find(waiting.input.channels.begin(), waiting.input.channels.end(), id)
            != waiting.input.channels.end();
    });
}

std::optional<LostInputsNotice> InputReconnection::notice() const
{
    if (waiting_.empty())
        return std::nullopt;
    LostInputsNotice notice;
    for (const Waiting& waiting : waiting_) {
        notice.text += "The input \u201c" + lostInputName(waiting.input) + "\u201d has been gone since "
            + clockTime(waiting.since) + (waiting_.size() == 1 ? ". " : ".\n");
        notice.detail += (notice.detail.empty() ? "" : "\n") + waiting.input.lossMessage;
    }
    notice.text += waiting_.size() == 1 ? "The measurement goes on with it when it is back; Stop ends the wait."
                                        : "The measurement goes on with each when it is back; Stop ends the wait.";
    return notice;
}

void InputReconnection::attemptAll()
{
    // The attempts are numbered first: an opening may answer before the next one is made
    // (and change the list).
    std::vector<std::pair<LostInput, int>> attempts;
    for (Waiting& waiting : waiting_) {
        if (waiting.attempt)
            continue; // still on its way: one attempt at a time per input
        waiting.attempt = ++lastAttempt_;
        attempts.emplace_back(waiting.input, *waiting.attempt);
    }
    for (const auto& [input, attempt] : attempts)
        open_(input, attempt);
}

void InputReconnection::publish()
{
    status_.setLostInputsNotice(notice());
}

std::vector<InputReconnection::Waiting>::iterator InputReconnection::findAttempt(int attempt)
{
    return std::find_if(
        waiting_.begin(), waiting_.end(), [attempt](const Waiting& waiting) { return waiting.attempt == attempt; });
}

} // namespace tonvista
