#pragma once
// A serial queue: one worker thread that runs tasks one at a time in the order they were
// queued, plus a thread pool of its own for the parallel loops its tasks run (one
// iteration per channel or device, each writing its own slot of a pre-sized result).
// The pool is plain standard threads rather than Qt's, so ThreadSanitizer sees every
// hand-off of the capture and analysis paths.
//
// The engine owns two: "tonvista.start" (opening capture sources) and "tonvista.analysis"
// (the per-tick analysis pass). Tasks must not throw; an exception escaping a task ends
// the process like any uncaught exception.

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tonvista {

// A fixed set of worker threads for parallel loops. The calling thread takes part in every
// loop, so a pool of n threads runs n + 1 iterations at once at the most.
class ParallelPool {
public:
    explicit ParallelPool(std::string label);
    // Waits for a loop in progress, then joins the workers.
    ~ParallelPool();
    ParallelPool(const ParallelPool&) = delete;
    ParallelPool& operator=(const ParallelPool&) = delete;

    // How many threads, the caller included, later loops use (at least 1). Defaults to
    // the number of processors.
    void setMaxThreadCount(int count);
    int maxThreadCount() const;

    // Runs body(i) once for every i in [0, count) spread over the workers and the caller;
    // returns when every call has returned. One loop at a time per pool.
    void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& body);

private:
    void work();

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::thread> workers_;
    int maxThreads_;
    // The loop in progress, guarded by mutex_; next_ hands out its indices.
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::uint64_t generation_ = 0;
    int busy_ = 0; // workers inside the loop in progress
    bool stopping_ = false;
};

class SerialQueue {
public:
    // `priority` names the queue's urgency; ordinary Linux threads have no priorities, so
    // it changes nothing here.
    SerialQueue(std::string label, QThread::Priority priority);
    // Runs every task already queued, then joins the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return label_; }

    // Queues `task` and returns at once. Allocates nothing of its own while fewer than
    // 16 tasks wait (more grow the queue once); a task that captures no more than one
    // pointer is kept by std::function without allocating either, so a queue fed once a
    // tick settles into no allocation at all.
    void async(std::function<void()> task);
    // Blocks until every task queued before the call has run. Never call it from a task of
    // the same queue.
    void drain();

    // The parallel loop of this queue's tasks: `function` runs once for each element of
    // `sequence`, spread over the pool; returns when all have run.
    template <class Sequence, class Function>
    void parallelForEach(Sequence& sequence, Function&& function)
    {
        pool_.forEachIndex(std::size(sequence), [&](std::size_t i) { function(sequence[i]); });
    }

    ParallelPool& pool() noexcept { return pool_; }

private:
    void run();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // The waiting tasks, a ring: taskCount_ of them from taskHead_ on. A std::deque would
    // free and allocate a block every few tasks.
    std::vector<std::function<void()>> tasks_;
    std::size_t taskHead_ = 0;
    std::size_t taskCount_ = 0;
    bool running_ = false; // a task is executing
    bool stopping_ = false;
    ParallelPool pool_;
    std::thread worker_;
};

} // namespace tonvista
