// The shared controls: segmented picker, compact toggle, maximize toggle, borderless menu
// button, the first-fit container, the anchored popover and the popover presentation state.

#include "ViewTestSupport.h"
#include "kit/AnchoredPopover.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/ChosenFile.h"
#include "kit/CompactToggleButton.h"
#include "kit/FirstFitContainer.h"
#include "kit/FrontWindow.h"
#include "kit/PageWheel.h"
#include "kit/PanelMaximizeToggleButton.h"
#include "kit/PopoverPresentationState.h"
#include "kit/SegmentedPicker.h"
#include "kit/Theme.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tonvista {
namespace {

using testing::application;
using testing::near;

// The widget drawn alone into a fixed-size picture at one pixel per point.
QImage rendered(QWidget& widget, const QSize& size)
{
    // The size is set first because the widget paints for the size it has, and the picture must
    // match it pixel for pixel.
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the window background, so spots the widget does not
    // paint keep alpha 0. The corner and focus gap checks rely on this.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A widget of a fixed preferred size, standing for an alternative of a container.
class Block final : public QWidget {
public:
    explicit Block(int width) : width_(width) { }
    // A plain QWidget without a layout has no valid minimum size hint, so this is the only size a
    // container can learn from a block.
    QSize sizeHint() const override { return {width_, 20}; }

private:
    int width_;
};

TEST(SegmentedPicker, SegmentsAreEqualSlicesEndingAtTheRightEdge)
{
    struct Case {
        QRectF bounds;
        int count;
        QList<qreal> lefts;
    };
    // Three segments in 150 are 50 wide each; three in 100 starting at 10 are a third of 100 each,
    // not rounded to whole pixels. A count of 0 gives an empty list.
    for (const Case& c :
        {Case{{0, 0, 150, 24}, 3, {0, 50, 100}}, Case{{10, 0, 100, 24}, 3, {10, 10 + 100.0 / 3, 10 + 200.0 / 3}},
            Case{{0, 0, 110, 24}, 1, {0}}, Case{{0, 0, 110, 24}, 0, {}}}) {
        const QList<QRectF> rects = segmentRects(c.bounds, c.count);
        ASSERT_EQ(rects.size(), c.lefts.size());
        for (int i = 0; i < rects.size(); ++i)
            EXPECT_DOUBLE_EQ(rects[i].left(), c.lefts[i]);
        // last() must not be called on an empty list, which is what the count of 0 gives.
        if (!rects.isEmpty()) {
            EXPECT_DOUBLE_EQ(rects.last().right(), c.bounds.right());
        }
    }
    const QList<QRectF> rects = segmentRects({0, 0, 150, 24}, 3);
    // A slice owns its left edge but not its right one: 50 belongs to the second segment, and 150,
    // the end of the last, belongs to none.
    EXPECT_EQ(segmentAt(rects, {0, 10}), 0);
    EXPECT_EQ(segmentAt(rects, {49.9, 10}), 0);
    EXPECT_EQ(segmentAt(rects, {50, 10}), 1);
    EXPECT_EQ(segmentAt(rects, {149.9, 23}), 2);
    EXPECT_EQ(segmentAt(rects, {150, 10}), -1);
    EXPECT_EQ(segmentAt(rects, {20, -1}), -1);
}

TEST(SegmentedPicker, KeysStepWithoutWrappingAndStartFromNone)
{
    struct Case {
        int current;
        int key;
        int next;
    };
    // Down acts as Right and Up as Left. With nothing chosen either arrow picks the first segment,
    // and a key without a meaning leaves the choice alone.
    for (const Case& c : {Case{1, Qt::Key_Right, 2}, Case{2, Qt::Key_Right, 2}, Case{1, Qt::Key_Left, 0},
             Case{0, Qt::Key_Left, 0}, Case{-1, Qt::Key_Right, 0}, Case{-1, Qt::Key_Left, 0}, Case{1, Qt::Key_Home, 0},
             Case{0, Qt::Key_End, 2}, Case{1, Qt::Key_Down, 2}, Case{1, Qt::Key_Up, 0}, Case{1, Qt::Key_A, 1}})
        EXPECT_EQ(segmentAfterKey(c.current, 3, c.key), c.next) << c.current << " " << c.key;
    // Without segments there is nothing to step to, so the answer stays -1 and not 0.
    EXPECT_EQ(segmentAfterKey(-1, 0, Qt::Key_Right), -1);
}

TEST(SegmentedPicker, UserChoicesEmitOnceAndTheHostsValueEmitsNothing)
{
    application();
    SegmentedPicker picker({"SPL", "Peak", "Leq"});
    // The fixed width makes each segment 50 wide, so x = 10, 75 and 140 lie in the first, second
    // and third.
    picker.setFixedSize(150, 24);
    picker.show();
    QSignalSpy activated(&picker, &SegmentedPicker::activated);

    picker.setCurrentIndex(0);
    EXPECT_EQ(activated.count(), 0);

    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(75, 12));
    ASSERT_EQ(activated.count(), 1);
    // takeFirst() also empties the spy, so the next count starts from zero again.
    EXPECT_EQ(activated.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(picker.currentIndex(), 1);

    // The chosen segment again, and a press dragged to another segment, choose nothing.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(75, 12));
    // Pressing in the first segment and releasing in the third must not pick either of them.
    QTest::mousePress(&picker, Qt::LeftButton, {}, QPoint(10, 12));
    QTest::mouseRelease(&picker, Qt::LeftButton, {}, QPoint(140, 12));
    EXPECT_EQ(activated.count(), 0);
    EXPECT_EQ(picker.currentIndex(), 1);

    QTest::keyClick(&picker, Qt::Key_Right);
    QTest::keyClick(&picker, Qt::Key_Right);
    QTest::keyClick(&picker, Qt::Key_Home);
    // Three keys, two signals: Right goes from 1 to 2, the second Right is already at the end and
    // says nothing, and Home goes to 0.
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated[0].at(0).toInt(), 2);
    EXPECT_EQ(activated[1].at(0).toInt(), 0);

    // Out of range means none chosen; fewer segments drop a choice that no longer exists.
    picker.setCurrentIndex(7);
    EXPECT_EQ(picker.currentIndex(), -1);
    picker.setCurrentIndex(2);
    // Index 2 was valid among three segments but not among two, so the choice is dropped, not
    // moved to the last segment.
    picker.setSegments({"dBFS", "LUFS"});
    EXPECT_EQ(picker.currentIndex(), -1);
    // Still the two signals from the keys: the host's changes above, including the lost choice,
    // emitted nothing.
    EXPECT_EQ(activated.count(), 2);
}

TEST(SegmentedPicker, ChosenSegmentIsFilledWithTheAccent)
{
    application();
    SegmentedPicker picker({"SPL", "Peak", "Leq"});
    picker.setCurrentIndex(1);
    const QImage image = rendered(picker, {150, 24});
    // Inside the chosen slice, left of its centred label; and inside an unchosen one.
    EXPECT_EQ(image.pixel(53, 12), Theme::accent().rgb());
    EXPECT_EQ(image.pixel(5, 12), Theme::controlBackground().rgb());
    EXPECT_EQ(image.pixel(145, 12), Theme::controlBackground().rgb());
}

// One notch of the wheel turned down over the middle of `target`, as the window system
// delivers it (to the widget under the pointer, propagating to its parents).
bool turnWheelDown(QWidget& target)
{
    const QPointF at(target.width() / 2.0, target.height() / 2.0);
    // An angle delta of -120 is one standard notch towards the user, and a spin box would normally
    // answer it by stepping down one.
    QWheelEvent wheel(
        at, target.mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers at once and takes the event through the application's filters, so the
    // caller can check the outcome on the next line.
    return QApplication::sendEvent(&target, &wheel);
}

// A page of the four kinds of setting control, taller than its scroll area.
struct WheelPage {
    // The scroll area takes ownership of the page and with it the controls, so the pointers below
    // stay valid as long as this struct.
    QScrollArea area;
    QComboBox* picker;
    QSpinBox* spin;
    QSlider* slider;
    SegmentedPicker* segments;

    WheelPage()
    {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        picker = new QComboBox;
        picker->addItems({"A", "B", "C"});
        // The controls start between their ends, so a step in either direction would show as a
        // changed value.
        picker->setCurrentIndex(1);
        spin = new QSpinBox;
        spin->setRange(0, 10);
        spin->setValue(5);
        slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 10);
        slider->setValue(5);
        segments = new SegmentedPicker({"One", "Two", "Three"});
        segments->setCurrentIndex(1);
        for (QWidget* w : std::initializer_list<QWidget*>{picker, spin, slider, segments}) {
            // StrongFocus takes focus from Tab and clicks but not from the wheel, so turning the
            // wheel does not itself make a control focused.
            w->setFocusPolicy(Qt::StrongFocus);
            column->addWidget(w);
        }
        // Makes the page far taller than the 200 high area, which gives the scroll bar room to
        // move.
        column->addSpacing(2000);
        // The page is handed over once its column is filled, because the scroll area gives it the
        // size of its layout's hint at this moment.
        area.setWidget(page);
        area.resize(300, 200);
    }
};

TEST(PageWheel, FocusedOrNotControlsOnAPageKeepTheirValueAndThePageScrolls)
{
    application();
    passWheelToPages();
    WheelPage page;
    page.area.show();
    page.area.activateWindow();
    QScrollBar* bar = page.area.verticalScrollBar();
    for (bool focused : {false, true}) {
        for (QWidget* control : std::initializer_list<QWidget*>{page.picker, page.spin, page.slider, page.segments}) {
            SCOPED_TRACE(std::string(control->metaObject()->className()) + (focused ? " focused" : ""));
            // Back to the top for each control, so the scrolling seen below was caused by this one
            // turn.
            bar->setValue(0);
            if (focused) {
                control->setFocus(Qt::MouseFocusReason);
                // The spin box's text field stands for the spin box under the pointer.
                if (control == page.spin) {
                    EXPECT_EQ(wheelGuardedControl(page.spin->findChild<QLineEdit*>()), page.spin);
                }
            }
            // A spin box is mostly covered by its text field, and a real wheel event would land
            // there. The focused round therefore sends it to the field, the other round to the
            // spin box itself.
            turnWheelDown(focused && control == page.spin ? *page.spin->findChild<QLineEdit*>() : *control);
            EXPECT_GT(bar->value(), 0);
            // The values of all four controls are checked each time, not only that of the one
            // under the wheel.
            EXPECT_EQ(page.picker->currentIndex(), 1);
            EXPECT_EQ(page.spin->value(), 5);
            EXPECT_EQ(page.slider->value(), 5);
            EXPECT_EQ(page.segments->currentIndex(), 1);
        }
    }
    // The keyboard still turns them.
    page.spin->setFocus();
    QTest::keyClick(page.spin, Qt::Key_Up);
    EXPECT_EQ(page.spin->value(), 6);
    // The page's own scroll bar is no setting.
    EXPECT_EQ(wheelGuardedControl(bar), nullptr);
}

TEST(PageWheel, PopoversSwallowItAndControlsOffAPageKeepTheirWheel)
{
    application();
    passWheelToPages();
    AnchoredPopover popover;
    auto* spin = new QSpinBox;
    spin->setRange(0, 10);
    spin->setValue(5);
    popover.setContent(spin);
    popover.resize(120, 40);
    popover.show();
    turnWheelDown(*spin);
    // There is no page to scroll inside a popover, yet the spin box must not take the wheel as a
    // change of its value.
    EXPECT_EQ(spin->value(), 5);
    popover.close();

    QWidget toolbar;
    auto* free = new QSpinBox(&toolbar);
    free->setRange(0, 10);
    free->setValue(5);
    toolbar.show();
    free->setFocus();
    // No page surrounds this spin box, so it is not guarded and the notch takes it from 5 to 4.
    EXPECT_EQ(wheelGuardedControl(free), nullptr);
    turnWheelDown(*free);
    EXPECT_EQ(free->value(), 4);
}

TEST(FrontWindow, AlertsAreTransientForTheWindowTheyConcernOrTheMainWindowAndComeForward)
{
    application();
    QWidget main, other;
    main.resize(300, 200);
    other.resize(300, 200);
    // From here on, an alert that names no widget is attached to this window.
    markAsFrontFallback(main);
    auto* child = new QLabel(&other);

    // Shown while the main window is still hidden (it is mapped over it afterwards).
    QMessageBox early(QMessageBox::Warning, "Error", "Failed");
    early.setWindowModality(Qt::WindowModal);
    bringToFront(early);
    // A widget has no window handle until its native window is created, so both handles must exist
    // here although the main window has never been shown.
    ASSERT_NE(early.windowHandle(), nullptr);
    ASSERT_NE(main.windowHandle(), nullptr);
    EXPECT_EQ(early.windowHandle()->transientParent(), main.windowHandle());
    EXPECT_TRUE(early.isVisible());
    main.show();
    other.show();
    other.activateWindow();
    // Lets the pending activations finish, so they cannot take the focus back from the box opened
    // next.
    QApplication::processEvents();

    // Naming a widget: transient for its window; raised and activated (now and after the
    // events already queued).
    QMessageBox box(QMessageBox::Information, "Tonvista", "Note");
    // The label is only a child; the box must be attached to the top-level window that contains
    // it.
    bringToFront(box, child);
    EXPECT_EQ(box.windowHandle()->transientParent(), other.windowHandle());
    QApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_EQ(QApplication::activeWindow(), &box);

    // A dialog run with exec() is prepared before: transient at once, activated when shown.
    QMessageBox later(QMessageBox::Question, "Delete", "Sure?");
    keepInFront(later, &other);
    // Preparing the dialog sets its owner without showing it, since exec() would do the showing
    // later.
    EXPECT_EQ(later.windowHandle()->transientParent(), other.windowHandle());
    EXPECT_FALSE(later.isVisible());
    later.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&later));

    // The main window itself and peer windows are transient for nothing.
    EXPECT_EQ(frontOwner(main, nullptr), nullptr);
    QWidget peer;
    bringPeerToFront(peer);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&peer));
    EXPECT_EQ(peer.windowHandle()->transientParent(), nullptr);
}

TEST(CompactToggleButton, ClickCallsTheHostAndTheLookFollowsOnlyTheHost)
{
    application();
    CompactToggleButton button("A");
    EXPECT_EQ(button.sizeHint(), QSize(30, 26));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.resize(30, 26);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(15, 13));
    EXPECT_EQ(clicked.count(), 1);
    // The click is reported but does not change the selection; only setSelected() does, so the
    // look cannot run ahead of the host's state.
    EXPECT_FALSE(button.isSelected());
    button.setSelected(true);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_TRUE(button.isSelected());
}

TEST(CompactToggleButton, BoxIsAccentWhenSelectedWithRoundedCorners)
{
    application();
    for (bool selected : {true, false}) {
        CompactToggleButton button("C", selected);
        const QImage image = rendered(button, {30, 26});
        // Both points avoid the letter in the middle: one is near the left edge at half height,
        // the other near the top at half width. The corners below are transparent because the box
        // is rounded.
        EXPECT_EQ(image.pixel(3, 13), (selected ? Theme::accent() : Theme::controlBackground()).rgb()) << selected;
        EXPECT_EQ(image.pixel(15, 1), (selected ? Theme::accent() : Theme::controlBackground()).rgb()) << selected;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << selected;
        EXPECT_EQ(image.pixelColor(29, 25).alpha(), 0) << selected;
    }
}

// With the keyboard focus, a selected toggle's face stands a gap inside a ring in the accent
// colour (as on the segmented pickers): the focus is told from the selection.
TEST(CompactToggleButton, TheKeyboardFocusRingStandsApartFromTheSelectedFace)
{
    application();
    QWidget window;
    auto* button = new CompactToggleButton("F", true, &window);
    // The size equals the one passed to rendered(), so the resize in there does not change the
    // button.
    button->setGeometry(10, 10, 30, 26);
    window.resize(60, 50);
    const QImage plain = rendered(*button, {30, 26});
    window.show();
    // A widget only has the focus while its window is active, so the test waits for the activation
    // before it sets the focus.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The Tab reason stands for focus that arrives by keyboard, which is the case the ring is
    // meant for.
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    const QImage focused = rendered(*button, {30, 26});
    // Read along the middle row from the left, the focused button shows ring at 0, gap at 1 and
    // face at 4; without focus the face already covers column 1.
    EXPECT_EQ(plain.pixel(1, 13), Theme::accent().rgb());   // the face reaches the edge
    EXPECT_EQ(focused.pixelColor(1, 13).alpha(), 0);        // the gap
    EXPECT_EQ(focused.pixel(4, 13), Theme::accent().rgb()); // the face
    const QColor ring = focused.pixelColor(0, 13);
    // near() ignores alpha, so the ring's opacity is checked on its own. The wide tolerance of 60
    // allows for an edge pixel that is only partly covered.
    EXPECT_GT(ring.alpha(), 100);
    EXPECT_TRUE(near(ring, Theme::accent(), 60)) << ring.name(QColor::HexArgb).toStdString();
}

TEST(PanelMaximizeToggleButton, ClickWritesThePanelOrTheSplitBack)
{
    application();
    struct Case {
        PanelLayout before;
        PanelLayout panel;
        bool maximized;
        PanelLayout written;
    };
    for (const Case& c : {Case{PanelLayout::both, PanelLayout::rtaOnly, false, PanelLayout::rtaOnly},
             Case{PanelLayout::rtaOnly, PanelLayout::rtaOnly, true, PanelLayout::both},
             Case{PanelLayout::spectrogramOnly, PanelLayout::rtaOnly, false, PanelLayout::rtaOnly},
             Case{PanelLayout::spectrogramOnly, PanelLayout::spectrogramOnly, true, PanelLayout::both}}) {
        // Stands for the host's setting. The button's two functions refer to it and to the
        // counter, so both are declared before the button and outlive it.
        PanelLayout stored = c.before;
        int writes = 0;
        PanelMaximizeToggleButton button(c.panel,
            {[&] { return stored; },
                [&](const PanelLayout& l) {
                    stored = l;
                    ++writes;
                }});
        EXPECT_EQ(button.isMaximized(), c.maximized);
        // The arrows show what a click will do: inwards while the panel is maximized, outwards
        // while it is not.
        EXPECT_EQ(maximizeToggleLook(c.maximized).symbol,
            c.maximized ? Symbol::arrowDownRightAndArrowUpLeft : Symbol::arrowUpLeftAndArrowDownRight);
        button.resize(button.sizeHint());
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        EXPECT_EQ(stored, c.written);
        EXPECT_EQ(writes, 1);
        // The button's state comes from the stored layout, so after its own write it must already
        // report the opposite.
        EXPECT_EQ(button.isMaximized(), !c.maximized);
    }
    EXPECT_EQ(maximizeToggleLook(true).toolTip, "Restore split view");
    EXPECT_EQ(maximizeToggleLook(false).toolTip, "Expand to fill this area");
}

TEST(BorderlessMenuButton, LabelPartsLieLeftToRightAndCentred)
{
    struct Case {
        QSize icon;
        QSize text;
        bool indicator;
        QSize size;
        QRect iconRect;
        QRect textRect;
        QRect indicatorRect;
    };
    // With an icon, the text starts at 2 + 14 + 4 = 20 and the chevron at 20 + 50 + 4 = 74. The
    // height is 16 + 2 + 2 = 20, so the icon sits at (20 - 14) / 2 = 3. A part that is absent
    // takes its gap with it: without an icon the text starts at 2.
    for (const Case& c : {
             // icon 14, 4 apart, text 50 × 16, 4 apart, chevron 8; 2 of padding around
             Case{{14, 14}, {50, 16}, true, {2 + 14 + 4 + 50 + 4 + 8 + 2, 20}, {2, 3, 14, 14}, {20, 2, 50, 16},
                 {74, 6, 8, 8}},
             Case{{}, {50, 16}, true, {2 + 50 + 4 + 8 + 2, 20}, {}, {2, 2, 50, 16}, {56, 6, 8, 8}},
             Case{{17, 17}, {}, false, {21, 21}, {2, 2, 17, 17}, {}, {}},
         }) {
        const MenuButtonGeometry g = menuButtonGeometry(c.icon, c.text, 4, c.indicator);
        EXPECT_EQ(g.size, c.size);
        EXPECT_EQ(g.icon, c.iconRect);
        EXPECT_EQ(g.text, c.textRect);
        EXPECT_EQ(g.indicator, c.indicatorRect);
    }
}

TEST(BorderlessMenuButton, PressOpensItsMenuUnderIt)
{
    application();
    QWidget window;
    auto* button = new BorderlessMenuButton(&window);
    button->setText("Layout");
    button->setSymbol(Symbol::rectangle3Group);
    QMenu menu;
    menu.addAction("Stacked");
    button->setMenu(&menu);
    // The button cannot be squeezed below its label, because its smallest size is also its
    // preferred one.
    EXPECT_EQ(button->sizeHint(), button->minimumSizeHint());
    window.resize(200, 60);
    button->move(10, 10);
    button->resize(button->sizeHint());
    window.show();

    bool opened = false;
    QRect menuRect;
    // The timer is armed before the press because an open menu may run its own event loop, and
    // then mousePress() would not return until something closes the menu. The timer notes the
    // menu's state and closes it.
    QTimer::singleShot(0, &menu, [&] {
        opened = menu.isVisible();
        menuRect = menu.geometry();
        menu.close();
    });
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(opened);
    // Both sides are in screen coordinates: the menu's top must not be above the button's lower
    // edge.
    EXPECT_GE(menuRect.top(), button->mapToGlobal(QPoint(0, button->height())).y());
}

TEST(FirstFitContainer, FirstAlternativeThatFitsElseTheLast)
{
    struct Case {
        QList<int> widths;
        int available;
        int chosen;
    };
    // A width equal to the room still fits, so 150 is taken at 150 but not at 149. When nothing
    // fits, as at 60, the last one is used, and an empty list gives -1.
    for (const Case& c : {Case{{150, 90}, 200, 0}, Case{{150, 90}, 150, 0}, Case{{150, 90}, 149, 1},
             Case{{150, 90}, 60, 1}, Case{{300, 200, 100}, 250, 1}, Case{{}, 100, -1}})
        EXPECT_EQ(firstFittingIndex(c.widths, c.available), c.chosen) << c.available;

    application();
    FirstFitContainer container;
    auto* wide = new Block(150);
    auto* narrow = new Block(90);
    container.addAlternative(wide);
    container.addAlternative(narrow);
    // The container asks for the room of the wide block but accepts the narrow one's width, so a
    // layout may shrink it below 150 and make it switch.
    EXPECT_EQ(container.sizeHint(), QSize(150, 20));
    EXPECT_EQ(container.minimumSizeHint().width(), 90);
    container.show();
    struct Shown {
        int width;
        QWidget* alternative;
    };
    // The widths go down, up and down again, so the choice must be made anew at each resize. At 40
    // even the narrow block is too wide, but it stays as the last resort.
    for (const Shown& s : {Shown{200, wide}, Shown{120, narrow}, Shown{150, wide}, Shown{40, narrow}}) {
        container.resize(s.width, 20);
        EXPECT_EQ(container.shownAlternative(), s.alternative) << s.width;
        EXPECT_TRUE(s.alternative->isVisible()) << s.width;
        EXPECT_FALSE((s.alternative == wide ? narrow : wide)->isVisible()) << s.width;
    }
}

TEST(FirstFitContainer, RowRunningShortOfRoomStepsDownToTheSmallerAlternative)
{
    application();
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* title = new Block(120);
    // The title keeps its 120, so any shortage of room in the row falls on the container.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(title);
    layout->addStretch(1);
    auto* container = new FirstFitContainer;
    auto* caption = new Block(150);
    auto* picker = new Block(90);
    container->addAlternative(caption);
    container->addAlternative(picker);
    layout->addWidget(container);
    row.show();
    row.resize(400, 20);
    // Layouts act on posted events, so these must run before the container has its new width.
    QApplication::processEvents();
    EXPECT_EQ(container->shownAlternative(), caption);
    // right() of a QRect is its left plus its width minus one, so this says that the caption ends
    // flush with the container.
    EXPECT_EQ(caption->geometry().right(), container->width() - 1);
    // 120 + 150 already exceed 250 before any spacing, while the picker's 90 still fits beside the
    // title.
    row.resize(250, 20);
    QApplication::processEvents();
    EXPECT_EQ(container->shownAlternative(), picker);
}

TEST(AnchoredPopover, OpensUnderTheControlAndStaysOnTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    struct Case {
        QRect anchor;
        QSize size;
        QRect placed;
    };
    // In the first case the control's centre is at 410, so the left side is 410 - 100 = 310 and
    // the top is 120 + 6 = 126. In the fourth, 726 + 150 would pass 800, so it goes above at 700 -
    // 6 - 150 = 544. In the fifth, 700 fits neither way and the top becomes 800 - 700 = 100.
    for (const Case& c : {
             // under the control, centred on it, 6 below
             Case{{400, 100, 20, 20}, {200, 100}, {310, 126, 200, 100}},
             // near the right edge: moved left to end at the edge
             Case{{970, 100, 20, 20}, {200, 100}, {800, 126, 200, 100}},
             // near the left edge
             Case{{5, 100, 20, 20}, {200, 100}, {0, 126, 200, 100}},
             // no room below: over the control
             Case{{400, 700, 20, 20}, {200, 150}, {310, 544, 200, 150}},
             // no room either way, more below: under it, pushed up to the bottom edge
             Case{{400, 300, 20, 20}, {200, 700}, {310, 100, 200, 700}},
             // larger than the screen: its top-left corner stays on it
             Case{{400, 300, 20, 20}, {1200, 900}, {0, 0, 1200, 900}},
         })
        EXPECT_EQ(popoverGeometry(c.anchor, c.size, screen, 6), c.placed) << c.anchor.x() << "," << c.anchor.y();
}

TEST(AnchoredPopover, EscapeAndAClickOutsideCloseItAndSaySo)
{
    application();
    QWidget window;
    window.resize(300, 200);
    auto* anchor = new QWidget(&window);
    anchor->setGeometry(100, 20, 20, 20);
    window.show();
    AnchoredPopover popover(&window);
    popover.setContent(new QLabel("Floor"));
    QSignalSpy closed(&popover, &AnchoredPopover::closed);

    popover.openAnchoredTo(anchor);
    ASSERT_TRUE(popover.isVisible());
    EXPECT_GT(popover.y(), anchor->mapToGlobal(QPoint(0, anchor->height())).y() - 1);
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(closed.count(), 1);

    // A click elsewhere in the window closes it too.
    popover.openAnchoredTo(anchor);
    ASSERT_TRUE(popover.isVisible());
    // The click goes to the native window, not to a widget, so it takes the route of a real click,
    // on which Qt notices that it falls outside an open popup.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 180));
    EXPECT_FALSE(popover.isVisible());
    // One closing, one signal: the click adds exactly one to the count left by Escape.
    EXPECT_EQ(closed.count(), 2);
}

TEST(PopoverPresentationState, AtMostOnePopoverIsOpenAndDismissalClearsIt)
{
    application();
    QWidget window;
    window.resize(300, 200);
    auto* optionsButton = new QWidget(&window);
    optionsButton->setGeometry(200, 10, 20, 20);
    auto* adjustButton = new QWidget(&window);
    adjustButton->setGeometry(240, 10, 20, 20);
    window.show();
    AnchoredPopover options(&window);
    options.setContent(new QLabel("Options"));
    AnchoredPopover adjust(&window);
    adjust.setContent(new QLabel("Adjust"));

    PopoverPresentationState state;
    // Ties each popover to its control and to the number under which the state presents it.
    state.bind(&options, optionsButton, 0);
    state.bind(&adjust, adjustButton, 1);
    QSignalSpy changed(&state, &PopoverPresentationState::presentationChanged);
    EXPECT_FALSE(state.presented().has_value());

    state.present(0);
    EXPECT_TRUE(options.isVisible());
    EXPECT_TRUE(state.isPresented(0));

    state.present(1);
    // Presenting the second closes the first without a separate dismissal.
    EXPECT_FALSE(options.isVisible());
    EXPECT_TRUE(adjust.isVisible());
    EXPECT_EQ(state.presented(), 1);

    // Dismissing a popover that is not the open one changes nothing.
    state.dismiss(0);
    EXPECT_TRUE(adjust.isVisible());

    // The user's Escape closes the popover and the state follows.
    QTest::keyClick(&adjust, Qt::Key_Escape);
    EXPECT_FALSE(adjust.isVisible());
    EXPECT_FALSE(state.presented().has_value());
    // The three changes are opening 0, going from 0 to 1, which counts once, and Escape.
    // Dismissing 0 while 1 was open added none.
    EXPECT_EQ(changed.count(), 3);

    state.present(0);
    state.dismissAll();
    EXPECT_FALSE(options.isVisible());
    // Opening 0 again and dismissing all add one change each.
    EXPECT_EQ(changed.count(), 5);
}

// What a file dialog lets a user choose: regular files and new names anywhere but the system's
// own folders, never a pipe, device or socket; and Qt's own dialog lists files without reading
// them.
TEST(ChosenFile, SystemFilesPipesDevicesAndSocketsAreRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("pipe.json"));
    // Opening a pipe for reading waits until someone writes to it, and nobody does here, so the
    // check has to tell its kind without opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder.filePath(QStringLiteral("zero.txt"));
    // The link lies in an ordinary folder under a harmless name, so only following it shows that
    // it leads into /dev.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    const QString socketPath = folder.filePath(QStringLiteral("s.sock"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", QFile::encodeName(socketPath).constData());
    // Binding is what creates the socket's file in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const QString regular = folder.filePath(QStringLiteral("profile.json"));
    {
        // The file is closed at the end of the inner block, so a complete regular file is there
        // when the cases run.
        QFile file(regular);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }

    // Builds the expected text from the last part of the path as the user chose it, so the link is
    // named zero.txt and not after its target.
    const auto system = [](const char* name) {
        return QStringLiteral("\u201c%1\u201d is a system file (under /proc, /sys or /dev), not a file Tonvista can "
                              "use. Choose a file in one of your folders.")
            .arg(QString::fromUtf8(name));
    };
    // A case without a message is accepted. The paths also cover a detour through "..", a name
    // that does not exist yet, and /procedures.json, which begins with the same letters as /proc
    // but lies outside it.
    const struct {
        QString path;
        std::optional<QString> message;
    } cases[] = {
        {QStringLiteral("/proc/kmsg"), system("kmsg")}, {QStringLiteral("/proc/self/../kmsg"), system("kmsg")},
        {QStringLiteral("/dev/zero"), system("zero")}, {QStringLiteral("/sys/kernel/notes"), system("notes")},
        {QStringLiteral("/dev/new-export.json"), system("new-export.json")}, // not there yet: still refused
        {link, system("zero.txt")},                                          // leads into /dev
        {fifo, QStringLiteral("\u201cpipe.json\u201d is a pipe, not a file. Choose a regular file.")},
        {socketPath, QStringLiteral("\u201cs.sock\u201d is a socket, not a file. Choose a regular file.")},
        {regular, std::nullopt}, {folder.filePath(QStringLiteral("new profile.json")), std::nullopt},
        {QStringLiteral("/procedures.json"), std::nullopt}, // only the folders themselves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(refusedChosenFileMessage(c.path), c.message);
    }
    ::close(fd);
}

// Qt's own icons and type names come from a file's first bytes when its name does not tell:
// reading /proc/kmsg waits for ever. The dialog's provider answers from the name and type alone.
TEST(ChosenFile, QtsOwnDialogListsFilesWithoutReadingThem)
{
    application();
    QFileDialog dialog;
    // The icon provider belongs to Qt's own dialog, so the platform's dialog is switched off
    // first.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    prepareFileDialog(dialog);
    const QAbstractFileIconProvider* provider = dialog.iconProvider();
    ASSERT_NE(provider, nullptr);
    // The name has no suffix that would tell its type, so the plain answer "File" is given instead
    // of looking into the contents.
    EXPECT_EQ(provider->type(QFileInfo(QStringLiteral("/proc/kmsg"))), QStringLiteral("File"));
    EXPECT_FALSE(provider->icon(QFileInfo(QStringLiteral("/proc/kmsg"))).isNull());
    EXPECT_EQ(provider->type(QFileInfo(QStringLiteral("/proc"))), QStringLiteral("Folder"));
    // The type comes from the suffix alone, so the answer does not depend on whether this file
    // exists.
    EXPECT_EQ(provider->type(QFileInfo(QStringLiteral("/tmp/report.json"))), QStringLiteral("JSON File"));
}

} // namespace
} // namespace tonvista
