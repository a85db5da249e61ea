/*
 * Runs queued tasks one after another on a single thread, and splits loops inside them over helper
 * threads. async() puts a task into a ring under the mutex and wakes run(), which takes it out and
 * executes it unlocked; drain() waits until the ring is empty and no task is executing.
 * forEachIndex() publishes a loop body, and the caller and the workers in work() draw indices from
 * one atomic counter until it passes the count. Each destructor sets its stop flag under the mutex
 * before it joins its threads.
 */
#include "engine/pipeline/SerialQueue.h"

#include <pthread.h>

#include <algorithm>

namespace tonvista {

SerialQueue::SerialQueue(std::string label, QThread::Priority) : label_(std::move(label)), tasks_(16), pool_(label_)
{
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
}

void SerialQueue::async(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        if (taskCount_ == tasks_.size()) {
            // Full: twice the room, the waiting tasks first in order.
            std::vector<std::function<void()>> grown(tasks_.size() * 2);
            for (std::size_t i = 0; i < taskCount_; ++i)
                grown[i] = std::move(tasks_[(taskHead_ + i) % tasks_.size()]);
            tasks_ = std::move(grown);
            taskHead_ = 0;
        }
        // The first free slot follows the last waiting task, wrapping at the end: with 16 slots,
        // head 14 and tasks waiting in 14, 15 and 0, the new one goes to (14 + 3) % 16 = 1.
        tasks_[(taskHead_ + taskCount_) % tasks_.size()] = std::move(task);
        ++taskCount_;
    }
    wake_.notify_one();
}

void SerialQueue::drain()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return taskCount_ == 0 && !running_; });
}

void SerialQueue::run()
{
    // Thread names hold at most 15 characters: "tonvista.analys".
    const std::string name = label_.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || taskCount_ > 0; });
        if (taskCount_ == 0) {
            idle_.notify_all();
            return; // stopping, and everything queued has run
        }
        std::function<void()> task = std::move(tasks_[taskHead_]);
        tasks_[taskHead_] = nullptr;
        taskHead_ = (taskHead_ + 1) % tasks_.size();
        --taskCount_;
        // Set under the same lock that lowered taskCount_; otherwise drain() could find the ring
        // empty and return while this task has yet to run.
        running_ = true;
        lock.unlock();
        task();
        task = nullptr; // release what the task captured outside the lock
        lock.lock();
        running_ = false;
        if (taskCount_ == 0)
            idle_.notify_all();
    }
}

namespace {

int processorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : static_cast<int>(n);
}

} // namespace

ParallelPool::ParallelPool(std::string label) : label_(std::move(label)), maxThreads_(processorCount()) { }

ParallelPool::~ParallelPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void ParallelPool::setMaxThreadCount(int count)
{
    std::lock_guard lock(mutex_);
    maxThreads_ = count < 1 ? 1 : count;
}

int ParallelPool::maxThreadCount() const
{
    std::lock_guard lock(mutex_);
    return maxThreads_;
}

void ParallelPool::forEachIndex(std::size_t count, const std::function<void(std::size_t)>& body)
{
    // An empty loop must end here: the worker count below subtracts 1 from an unsigned minimum,
    // which would wrap at 0.
    if (count == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        // Workers are started on first need and kept; at most maxThreads_ − 1 take part.
        const std::size_t wanted = std::min<std::size_t>(count, static_cast<std::size_t>(maxThreads_)) - 1;
        while (workers_.size() < wanted)
            workers_.emplace_back([this] { work(); });
        body_ = &body;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        ++generation_;
    }
    wake_.notify_all();
    for (std::size_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1))
        body(i);
    std::unique_lock lock(mutex_);
    // By now every index is handed out, but a worker may still be inside its last call. body_ is
    // cleared under the same lock, so a worker that wakes late finds null and stays away from a
    // body that may no longer exist.
    finished_.wait(lock, [this] { return busy_ == 0; });
    body_ = nullptr;
    count_ = 0;
}

void ParallelPool::work()
{
    const std::string name = label_.substr(0, 12) + ".wk";
    pthread_setname_np(pthread_self(), name.c_str());
    std::uint64_t seen = 0; // joins the loop in progress, if any
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && body_ != nullptr); });
        if (stopping_)
            return;
        seen = generation_;
        const auto* body = body_;
        const std::size_t count = count_;
        ++busy_;
        lock.unlock();
        for (std::size_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1))
            (*body)(i);
        lock.lock();
        if (--busy_ == 0)
            finished_.notify_all();
    }
}

} // namespace tonvista
