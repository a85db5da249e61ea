#include "windows/AppWindows.h"

#include "windows/WindowSightWatcher.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tonvista {

namespace {

bool terminating = false;
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; the main thread reads the byte.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void AppWindows::add(QWidget* window)
{
    std::erase_if(windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    windows_.emplace_back(window);
    // Minimised or covered whole by other windows, it paints nothing.
    if (window)
        new WindowSightWatcher(*window);
}

QList<QWidget*> AppWindows::list() const
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& w : windows_)
        if (w)
            out.append(w.data());
    return out;
}

bool AppWindows::isShown(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized();
}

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
    markTerminating();
    QCoreApplication::quit();
}

void install(QApplication& app)
{
    // aboutToQuit comes after Qt has closed the windows; the other paths set the flag first.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, &markTerminating, Qt::DirectConnection);
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &app, [] { markTerminating(); }, Qt::DirectConnection);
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
