// The wait for lost inputs: one attempt a second per input, the alert while they are away.

#include "engine/InputReconnection.h"

#include "engine/EngineStatus.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace tonvista {

InputReconnection::InputReconnection(EngineStatus& status, OpenFunction open, std::chrono::milliseconds interval)
    : status_(status), open_(std::move(open)), timer_(std::make_unique<QTimer>())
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
        waiting_.push_back({std::move(input), std::nullopt});
    } else {
        for (const QUuid& id : input.channels) {
            if (std::find(same->input.channels.begin(), same->input.channels.end(), id) == same->input.channels.end())
                same->input.channels.push_back(id);
        }
        same->input.lossMessage = std::move(input.lossMessage);
    }
    if (!timer_->isActive())
        timer_->start();
    // A loss is news: it takes the alert.
    status_.setErrorMessage(alert());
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
    const std::optional<std::string> before = alert();
    LostInput input = std::move(waiting->input);
    waiting_.erase(waiting);
    if (waiting_.empty())
        timer_->stop();
    updateAlert(before);
    return input;
}

void InputReconnection::cancel()
{
    if (waiting_.empty())
        return;
    const std::optional<std::string> before = alert();
    std::string losses;
    for (const Waiting& waiting : waiting_)
        losses += (losses.empty() ? "" : "\n") + waiting.input.lossMessage;
    waiting_.clear();
    timer_->stop();
    // What was lost stays told; the wait is over.
    if (status_.errorMessage() == before)
        status_.setErrorMessage(std::move(losses));
}

void InputReconnection::keepWaitingFor(const std::function<bool(const QUuid& id)>& keeps)
{
    if (waiting_.empty())
        return;
    const std::optional<std::string> before = alert();
    for (Waiting& waiting : waiting_) {
        std::erase_if(waiting.input.channels, [&keeps](const QUuid& id) { return !keeps(id); });
        waiting.attempt.reset();
    }
    std::erase_if(waiting_, [](const Waiting& waiting) { return waiting.input.channels.empty(); });
    if (waiting_.empty())
        timer_->stop();
    updateAlert(before);
}

bool InputReconnection::isWaitingFor(const QUuid& id) const
{
    return std::any_of(waiting_.begin(), waiting_.end(), [&id](const Waiting& waiting) {
        return std::find(waiting.input.channels.begin(), waiting.input.channels.end(), id)
            != waiting.input.channels.end();
    });
}

std::optional<std::string> InputReconnection::alert() const
{
    if (waiting_.empty())
        return std::nullopt;
    std::string text;
    for (const Waiting& waiting : waiting_)
        text += waiting.input.lossMessage + "\n";
    text += waiting_.size() == 1
        ? "The measurement waits for it and goes on when it is back; Stop ends the wait."
        : "The measurement waits for these inputs and goes on with each when it is back; Stop ends the wait.";
    return text;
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

void InputReconnection::updateAlert(const std::optional<std::string>& before)
{
    if (status_.errorMessage() == before)
        status_.setErrorMessage(alert());
}

std::vector<InputReconnection::Waiting>::iterator InputReconnection::findAttempt(int attempt)
{
    return std::find_if(
        waiting_.begin(), waiting_.end(), [attempt](const Waiting& waiting) { return waiting.attempt == attempt; });
}

} // namespace tonvista
