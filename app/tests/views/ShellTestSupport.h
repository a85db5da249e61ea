#pragma once
// A main window over the view tests' engine, opened as the application opens it, and the
// clean-up of every window the test made.

#include "ViewEngineFixture.h"

#include "shell/AppScenes.h"
#include "shell/AppWindows.h"
#include "shell/MainWindow.h"
#include "shell/ModuleWindow.h"

#include <QCoreApplication>
#include <QTest>

namespace tonvista::testing {

// Runs what is due on the event loop: deferred checks, write-backs and deletions.
inline void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline QList<QWidget*> windowsTitled(const QString& title)
{
    QList<QWidget*> out;
    for (QWidget* w : AppWindows::list())
        if (w->windowTitle() == title)
            out.append(w);
    return out;
}

class ShellFixture : public ViewEngineFixture {
protected:
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        AppTermination::resetForTesting();
        MainWindow::setOpenWindowAction({});
    }

    void TearDown() override
    {
        for (QWidget* w : AppWindows::list())
            delete w;
        settle();
        AppTermination::resetForTesting();
        MainWindow::setOpenWindowAction({});
        ViewEngineFixture::TearDown();
    }

    MainWindow& openMainWindow()
    {
        if (!engine)
            makeEngine();
        auto* w = qobject_cast<MainWindow*>(sceneOpener(*engine)(QStringLiteral("main"), std::nullopt));
        settle();
        return *w;
    }
};

} // namespace tonvista::testing
