#include "engine/SerialQueue.h"

#include <pthread.h>

namespace tonvista {

SerialQueue::SerialQueue(std::string label, QThread::Priority priority)
    : label_(std::move(label)), priority_(priority)
{
    pool_.setObjectName(QString::fromStdString(label_));
    pool_.setThreadPriority(priority_);
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
    pool_.waitForDone();
}

void SerialQueue::async(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::drain()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

void SerialQueue::run()
{
    // Thread names hold at most 15 characters: "tonvista.analys".
    const std::string name = label_.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            idle_.notify_all();
            return; // stopping, and everything queued has run
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        task();
        task = nullptr; // release what the task captured outside the lock
        lock.lock();
        running_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}

} // namespace tonvista
