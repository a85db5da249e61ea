#include "engine/MainThreadMailbox.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace tonvista::MainThreadMailbox {

namespace {

class Mailbox;

// Guards everything below; never held while a task runs or is destroyed.
std::mutex mutex;
Mailbox* current = nullptr;
std::vector<std::function<void()>> waiting;
bool wakePending = false; // one write to the eventfd per batch of posts

// Lives on the main thread as a child of the application object.
class Mailbox final : public QObject {
public:
    explicit Mailbox(QObject* parent) : QObject(parent), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { deliver(); });
    }

    ~Mailbox() override
    {
        std::vector<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex);
            if (current == this)
                current = nullptr;
            dropped.swap(waiting);
            wakePending = false;
        }
        delete notifier_;
        ::close(fd_);
        // `dropped` goes here, on the main thread, without running.
    }

    void wake() const
    {
        const std::uint64_t one = 1;
        // Cannot fail short of a closed descriptor: the counter is reset on every delivery.
        [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
    }

private:
    void deliver()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(fd_, &count, sizeof count);
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex);
            tasks.swap(waiting);
            wakePending = false;
        }
        for (auto& task : tasks) {
            task();
            task = nullptr; // what the task holds goes as soon as it ran
        }
    }

    const int fd_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace

void open()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // posts are dropped until a mailbox opens
    std::lock_guard lock(mutex);
    if (current)
        return;
    current = new Mailbox(app); // owned by the application
}

bool post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex);
        if (current) {
            waiting.push_back(std::move(task));
            if (!wakePending) {
                wakePending = true;
                current->wake();
            }
            return true;
        }
    }
    task = nullptr; // outside the lock: destroying it may stop a capture source
    return false;
}

} // namespace tonvista::MainThreadMailbox
