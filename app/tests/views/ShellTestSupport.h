#pragma once
// The application over the view tests' engine, its main window opened as the application
// opens it, and the clean-up of every window the test made.

#include "ViewEngineFixture.h"

#include "bindings/ReadoutUnit.h"

#include "engine/profiles/ProfileStore.h"
#include "kit/SegmentedPicker.h"
#include "windows/AppContext.h"
#include "windows/AppWindows.h"
#include "windows/MainWindow.h"
#include "windows/ModuleWindow.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace tonvista::testing {

// Every shown segmented picker of `window` whole inside each of its parents and clear of its
// siblings, and each of its segments' texts within its segment's room for a label.
inline void expectSegmentTextsWhole(QWidget& window, const char* what)
{
    for (const SegmentedPicker* picker : window.findChildren<SegmentedPicker*>()) {
        if (!picker->isVisibleTo(&window))
            continue;
        for (const QWidget* parent = picker->parentWidget(); parent; parent = parent->parentWidget()) {
            EXPECT_TRUE(parent->rect().contains(QRect(picker->mapTo(parent, QPoint()), picker->size())))
                << what << " " << picker->segments().join('|').toStdString() << " cut by "
                << parent->metaObject()->className();
            if (parent == &window)
                break;
        }
        for (const QWidget* sibling : picker->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_FALSE(sibling != picker && sibling->isVisibleTo(&window)
                && sibling->geometry().intersects(picker->geometry()))
                << what << " " << picker->segments().join('|').toStdString() << " under "
                << sibling->metaObject()->className();
        const QList<QRectF> slices = segmentRects(picker->rect(), picker->count());
        for (int i = 0; i < picker->count(); ++i)
            EXPECT_LE(picker->fontMetrics().horizontalAdvance(picker->segments()[i]),
                slices[i].width() - 2 * segmentLabelPadding)
                << what << " " << picker->segments()[i].toStdString() << " in " << slices[i].width();
    }
}

// Runs what is due on the event loop: deferred checks, write-backs and deletions.
inline void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class ShellFixture : public ViewEngineFixture {
protected:
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        AppTermination::resetForTesting();
    }

    void TearDown() override
    {
        if (app) {
            for (QWidget* w : app->windows().list())
                delete w;
            settle();
            app.reset();
        }
        settle();
        AppTermination::resetForTesting();
        ViewEngineFixture::TearDown();
    }

    // The application over the test's engine (made first when there is none yet).
    AppContext& context()
    {
        if (!engine)
            makeEngine();
        if (!app)
            app = std::make_unique<AppContext>(*engine);
        return *app;
    }

    // The application's windows in the order they were made.
    QList<QWidget*> windows() { return app ? app->windows().list() : QList<QWidget*>(); }

    QList<QWidget*> windowsTitled(const QString& title)
    {
        QList<QWidget*> out;
        for (QWidget* w : windows())
            if (w->windowTitle() == title)
                out.append(w);
        return out;
    }

    MainWindow& openMainWindow()
    {
        auto* w = qobject_cast<MainWindow*>(context().openScene(QStringLiteral("main"), std::nullopt));
        settle();
        return *w;
    }

    // Takes channel `id`'s readout to dB SPL (where `inSPL` then runs), through each metric
    // mode, to dBFS and back to LUFS; `kept` is called after each step with what it was.
    void switchUnitsAndModes(
        const QUuid& id, const std::function<void(const char*)>& kept, const std::function<void()>& inSPL = {})
    {
        setReadoutUnit(engine->channels(), engine->displays(), ReadoutUnit::spl, id);
        ASSERT_EQ(readoutUnit(*engine, id), ReadoutUnit::spl);
        kept("dB SPL");
        if (inSPL)
            inSPL();
        for (MetricMode mode : {MetricMode::leq, MetricMode::peak, MetricMode::spl}) {
            engine->displays().updateDisplay(id, [mode](ChannelDisplaySettings& d) { d.metricMode = mode; });
            kept("another mode");
        }
        setReadoutUnit(engine->channels(), engine->displays(), ReadoutUnit::dbfs, id);
        kept("dBFS");
        setReadoutUnit(engine->channels(), engine->displays(), ReadoutUnit::lufs, id);
        kept("back to LUFS");
    }

    std::unique_ptr<AppContext> app;
};

} // namespace tonvista::testing
