#pragma once
// A serial queue: one worker thread that runs tasks one at a time in the order they were
// queued, plus a thread pool of its own for the parallel loops its tasks run (one
// iteration per channel or device, each writing its own slot of a pre-sized result).
//
// The engine owns two: "tonvista.start" (opening capture sources) and "tonvista.analysis"
// (the per-tick analysis pass). Tasks must not throw; an exception escaping a task ends
// the process like any uncaught exception.

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tonvista {

class SerialQueue {
public:
    // `priority` applies to the worker thread and the pool's threads.
    SerialQueue(std::string label, QThread::Priority priority);
    // Runs every task already queued, then joins the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return label_; }

    // Queues `task` and returns at once.
    void async(std::function<void()> task);
    // Blocks until every task queued before the call has run. Never call it from a task of
    // the same queue.
    void drain();

    // The parallel loop of this queue's tasks: `function` runs once for each element of
    // `sequence`, spread over the pool; returns when all have run.
    template <class Sequence, class Function>
    void parallelForEach(Sequence& sequence, Function&& function)
    {
        QtConcurrent::blockingMap(&pool_, sequence, std::forward<Function>(function));
    }

    QThreadPool& pool() noexcept { return pool_; }

private:
    void run();

    const std::string label_;
    const QThread::Priority priority_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false; // a task is executing
    bool stopping_ = false;
    QThreadPool pool_;
    std::thread worker_;
};

} // namespace tonvista
