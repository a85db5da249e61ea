// What a live view tells assistive technologies: every text at once while none listens;
// while one listens, a changed text at once after a quiet interval, and of a burst of
// readings only the first and then the newest.

#include "ViewTestSupport.h"

#include "kit/AccessibleDescription.h"

#include <QAccessible>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace tonvista {
namespace {

bool listening()
{
    return true;
}

TEST(AccessibleDescription, FollowsEveryTextWhileNoneListens)
{
    testing::application();
    ASSERT_FALSE(QAccessible::isActive());
    QWidget widget;
    AccessibleDescription description(widget);
    for (const char* text : {"72.3 SPL A Fast", "72.4 SPL A Fast", "No signal", "No signal", "80.0 PEAK dB SPL"}) {
        description.setText(QString::fromLatin1(text));
        EXPECT_EQ(widget.accessibleDescription(), QString::fromLatin1(text));
    }
}

TEST(AccessibleDescription, BurstOfReadingsTellsFirstThenNewest)
{
    testing::application();
    QWidget widget;
    AccessibleDescription description(widget, &listening);
    // Each description the widget shows, in order.
    std::vector<QString> told;
    const auto set = [&](const QString& text) {
        description.setText(text);
        if (told.empty() || told.back() != widget.accessibleDescription())
            told.push_back(widget.accessibleDescription());
    };

    // Sixty readings in a row, as a second of ticks would bring them all at once.
    for (int i = 0; i < 60; ++i)
        set(QStringLiteral("%1.0 SPL A Fast").arg(40 + i));
    ASSERT_EQ(told, std::vector<QString>{QStringLiteral("40.0 SPL A Fast")});
    QTRY_COMPARE(widget.accessibleDescription(), QStringLiteral("99.0 SPL A Fast"));

    // A text told already, and one that changes back before it was told, tell nothing.
    set(QStringLiteral("99.0 SPL A Fast"));
    set(QStringLiteral("98.0 SPL A Fast"));
    set(QStringLiteral("99.0 SPL A Fast"));
    QTest::qWait(3 * AccessibleDescription::intervalMilliseconds);
    EXPECT_EQ(widget.accessibleDescription(), QStringLiteral("99.0 SPL A Fast"));

    // After a quiet interval a new text goes out at once.
    set(QStringLiteral("No signal"));
    EXPECT_EQ(widget.accessibleDescription(), QStringLiteral("No signal"));
}

} // namespace
} // namespace tonvista
