/*
 * Keeps a process-wide list of windows and a flag that says the application is ending. The list
 * holds guarded pointers, so a destroyed window drops out by itself. A session end and quit()
 * raise the flag before the windows close. Termination signals reach quit() through a socket pair,
 * since a handler may do very little.
 */
#include "shell/AppWindows.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace tonvista {

namespace {

std::vector<QPointer<QWidget>>& windows()
{
    static std::vector<QPointer<QWidget>> list;
    return list;
}

bool terminating = false;
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; the main thread reads the byte.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

namespace AppWindows {

void add(QWidget* window)
{
    auto& list = windows();
    // Destroyed windows leave null entries; clearing them here keeps the list from growing over a
    // long run.
    std::erase_if(list, [](const QPointer<QWidget>& w) { return w.isNull(); });
    list.emplace_back(window);
}

QList<QWidget*> list()
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& w : windows())
        if (w)
            out.append(w.data());
    return out;
}

bool isShown(const QWidget* window)
{
    // Qt reports a minimised window as visible, hence the second test.
    return window && window->isVisible() && !window->isMinimized();
}

} // namespace AppWindows

namespace AppTermination {

bool isTerminating()
{
    return terminating;
}

void markTerminating()
{
    terminating = true;
}

void quit()
{
    // Set first, so code that runs while the windows close already sees it.
    markTerminating();
    QCoreApplication::quit();
}

void install(QApplication& app)
{
    // aboutToQuit comes after Qt has closed the windows; the other paths set the flag first.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, &markTerminating, Qt::DirectConnection);
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &app, [] { markTerminating(); }, Qt::DirectConnection);
    // A second install finds the descriptor set and adds no second pair or handlers. The handler
    // writes to end 1, and end 0 wakes the event loop.
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
            quit();
        });
        struct sigaction action { };
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(sig, &action, nullptr);
    }
}

void resetForTesting()
{
    terminating = false;
}

} // namespace AppTermination

} // namespace tonvista
