#pragma once
// Hands tasks from any thread to the main thread.
//
// A task, and everything it captures, crosses under the mailbox's own lock; the main
// thread is only woken, through an eventfd that a QSocketNotifier watches. No Qt object is
// built on one thread and destroyed on another, so ThreadSanitizer sees every hand-over
// (Qt's event queue synchronises through futexes it cannot see).
//
// Tasks run on the main thread in the order they were posted and are destroyed there,
// after they ran. Posting never blocks for longer than a push under a lock and one write
// to the eventfd, so the sound server's threads and the analysis queue may post.

#include <functional>

namespace tonvista::MainThreadMailbox {

// Opens the application's mailbox. Call on the main thread once the QCoreApplication
// exists; later calls, and calls without an application, do nothing. The mailbox closes with the application object: tasks
// still waiting then are destroyed without running.
void open();

// Any thread. Queues `task` for the main thread and returns true; returns false when no
// mailbox is open, and then the task is destroyed on the calling thread before returning.
bool post(std::function<void()> task);

} // namespace tonvista::MainThreadMailbox
