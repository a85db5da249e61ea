/*
 * Supplies the building blocks of settings pages: labels, captions, rows, boxed sections, a
 * scrolling page, a colour swatch button and a pair of step buttons. A page asks for a section,
 * gets the layout inside its box and fills it with rows; a SettingsForm is closed with finish()
 * after the last section. The interactive controls store nothing in the settings themselves: they
 * report a click through a callback or a signal, and the owner feeds the new state back. Widgets
 * handed to a row are reparented to it and are destroyed with it.
 */
#include "preferences/form/SettingsForm.h"

#include "bindings/ChannelColorDot.h"
#include "kit/PageWheel.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tonvista {

namespace {

QString secondaryTextStyle()
{
    return QStringLiteral("color: %1;").arg(Theme::axisText().name());
}

// The rounded box of a section's rows, painted rather than styled so that the rows keep the
// window's palette.
class SectionBox final : public QWidget {
public:
    explicit SectionBox(QWidget* parent) : QWidget(parent) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::gridLine(), 1.0));
        painter.setBrush(Theme::panelBackground());
        // A 1-pixel pen is centred on its path, so the half-pixel inset puts the line on whole
        // pixels and keeps it inside the widget: a width of 100 is drawn from 0.5 to 99.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8.0, 8.0);
    }
};

} // namespace

void guardWheel(QWidget& control)
{
    // StrongFocus accepts Tab and clicks but not the wheel, so scrolling over a control does not
    // give it the focus.
    control.setFocusPolicy(Qt::StrongFocus);
    passWheelToPages();
}

// Shared with labels outside this class of captions, such as the level texts of the colour stops,
// so that they match in size.
QFont settingsCaptionFont()
{
    return uiFont(11);
}

QLabel* settingsCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Left to itself a QLabel guesses the format, and text that looks like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(settingsCaptionFont());
    label->setStyleSheet(secondaryTextStyle());
    return label;
}

QString formatG(double value)
{
    // Negative zero compares equal to 0.0, so this assignment replaces it with positive zero. The
    // %g below keeps six significant digits and drops trailing zeros: 0.50 gives "0.5", 1234567
    // gives "1.23457e+06".
    if (value == 0.0)
        value = 0.0; // no "-0"
    return QString::asprintf("%g", value);
}

// ---- Rows, labels and captions

QHBoxLayout* rowLayout(QWidget* row, int spacing)
{
    // Passing the widget to the constructor installs the layout on it, so the row must not have a
    // layout yet.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* makeLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Puts the name at the left and the caller's value label at the right. The row takes over the
// value label, and labelOut, if given, receives the name label for later changes.
QWidget* makeLabelledRow(const QString& label, QLabel* value, QWidget* parent, QLabel** labelOut)
{
    auto* row = new QWidget(parent);
    QHBoxLayout* layout = rowLayout(row);
    auto* name = makeLabel(label, row);
    layout->addWidget(name);
    layout->addStretch(1);
    value->setParent(row);
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    if (labelOut)
        *labelOut = name;
    return row;
}

QPushButton* makeButton(const QString& text, QWidget* parent, bool destructive)
{
    QString shown = text;
    // Qt reads a single ampersand in button text as a shortcut mark and hides it. Doubled, "Save &
    // Load" is shown as written.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* button = new QPushButton(shown, parent);
    if (destructive) {
        // Only the text colour is changed, on a copy of the button's palette, so the other colours
        // stay as they were.
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, Theme::systemRed());
        button->setPalette(palette);
    }
    return button;
}

QLabel* makeColoredCaption(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(uiFont(11));
    setTextColor(*label, color);
    return label;
}

QLabel* makeCaption(const QString& text, QWidget* parent)
{
    return makeColoredCaption(text, Theme::axisText(), parent);
}

double dimmedOpacity(const QWidget& widget)
{
    // The cast gives null both for a widget without an effect and for an effect of another kind;
    // either counts as fully opaque.
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// ---- Sections

QLabel* makeSectionHeading(const QString& title, QWidget* parent)
{
    auto* heading = new QLabel(title, parent);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(uiFont(12, QFont::DemiBold));
    setTextColor(*heading, Theme::axisText());
    heading->setContentsMargins(8, 0, 0, 0);
    return heading;
}

// rows_ is built on box_, so box_ has to be declared before it in the class: members are
// initialised in declaration order, whatever the order written here.
FormSection::FormSection(const QString& title, QWidget* parent)
    : QWidget(parent), box_(new QFrame(this)), rows_(new QVBoxLayout(box_))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Without a title no heading is created, so no empty line is left above the box, and title()
    // returns an empty string.
    if (!title.isEmpty()) {
        title_ = makeSectionHeading(title, this);
        layout->addWidget(title_);
    }
    box_->setObjectName(QStringLiteral("formSection"));
    // The rule is tied to the object name. A bare background and border would be inherited by the
    // widgets inside the box.
    box_->setStyleSheet(QStringLiteral("#formSection { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(Theme::panelBackground().name(), Theme::gridLine().name()));
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(6);
    layout->addWidget(box_);
}

QString FormSection::title() const
{
    return title_ ? title_->text() : QString();
}

// Returns the whole row, so that the caller can hide or disable the label and its content
// together.
QWidget* FormSection::addLabeledRow(const QString& label, QWidget* content)
{
    auto* row = new QWidget(box_);
    QHBoxLayout* h = rowLayout(row);
    h->addWidget(makeLabel(label, row));
    h->addStretch(1);
    content->setParent(row);
    h->addWidget(content);
    rows_->addWidget(row);
    return row;
}

// The counterpart of SettingsForm::addSection for a page that has its own column. Both return the
// layout inside the box, and an empty title leaves out the heading here.
QVBoxLayout* addFormSection(QVBoxLayout& page, const QString& title, QWidget* parent)
{
    if (!title.isEmpty())
        page.addWidget(makeSectionHeading(title, parent));
    auto* box = new SectionBox(parent);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    page.addWidget(box);
    return rows;
}

QVBoxLayout* rowsLayout(QWidget& owner)
{
    // The owner must not have a layout yet, since Qt refuses to install a second one.
    auto* rows = new QVBoxLayout(&owner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    return rows;
}

// ---- SettingsForm

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent), page_(new QWidget), column_(new QVBoxLayout(page_))
{
    setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, so long captions wrap; with the horizontal bar
    // switched off, wider content could not be scrolled to.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, and scrolls to them
    passWheelToPages();
    column_->setContentsMargins(16, 14, 16, 14);
    column_->setSpacing(6);
    // Set on the page so that controls without a font of their own inherit it.
    page_->setFont(uiFont(12));
    // Called once the page has its layout, as QScrollArea requires for a widget set before
    // showing. The scroll area also takes ownership of the page, which was created without a
    // parent.
    setWidget(page_);
}

// Sections appear in the order of the calls. The spacing after the box separates it from the next
// heading.
QVBoxLayout* SettingsForm::addSection(const QString& title)
{
    column_->addWidget(makeSectionHeading(title, page_));
    auto* box = new QFrame(page_);
    box->setObjectName(QStringLiteral("settingsSection"));
    box->setStyleSheet(QStringLiteral("#settingsSection { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(Theme::panelBackground().name(), Theme::gridLine().name()));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    column_->addWidget(box);
    column_->addSpacing(12);
    return rows;
}

void SettingsForm::finish()
{
    // The stretch takes the spare height and keeps the sections together at the top. A section
    // added after it would be pushed to the bottom.
    column_->addStretch(1);
}

// ---- ColorWell

ColorWell::ColorWell(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setToolTip(QStringLiteral("Choose a color"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Until a writer is set, a click does nothing. The panel starts from the colour shown and
        // gets the writer to report its choices.
        if (writer_)
            ColorPanelEditor::shared().edit(color_, writer_, true);
    });
}

void ColorWell::setColor(const sonacore::RGBAColor& color)
{
    // Only the display changes here; the writer is not called, so a refresh can set the colour
    // without causing an edit. An equal colour saves the repaint.
    if (color == color_)
        return;
    color_ = color;
    update();
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::gridLineStrong(), 1));
    p.setBrush(Theme::controlBackground());
    p.drawRoundedRect(outer, 5, 5);
    // The outer edge lies at 0.5, so an inset of 3.5 puts the swatch at 4, on whole pixels, with a
    // frame of background around it.
    const QRectF swatch = outer.adjusted(3.5, 3.5, -3.5, -3.5);
    QPainterPath clip;
    clip.addRoundedRect(swatch, 3, 3);
    p.setClipPath(clip);
    // A checkerboard under a translucent colour shows its opacity.
    const QColor shown = qColor(color_);
    if (shown.alphaF() < 1.0f) {
        p.fillRect(swatch, Qt::white);
        constexpr int cell = 4;
        // Cells are drawn until the swatch is covered, and the clip trims those that overhang.
        // White is already there, so only cells with an odd sum are painted: (1, 0) is grey, (0,
        // 0) and (1, 1) stay white.
        for (int y = 0; y * cell < swatch.height(); ++y)
            for (int x = 0; x * cell < swatch.width(); ++x)
                if ((x + y) % 2)
                    p.fillRect(
                        QRectF(swatch.left() + x * cell, swatch.top() + y * cell, cell, cell), QColor(200, 200, 200));
    }
    p.fillRect(swatch, shown);
    // The outline is centred on the swatch's edge, so with the clip still on its outer half would
    // be cut away.
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(swatch, 3, 3);
    // Drawn last, over the normal border, so that the focus ring is not covered.
    if (hasFocus()) {
        p.setPen(QPen(Theme::accent(), 1.5));
        p.drawRoundedRect(outer, 5, 5);
    }
}

// ---- Stepper

Stepper::Stepper(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QToolButton* button : {up_, down_}) {
        button->setArrowType(button == up_ ? Qt::UpArrow : Qt::DownArrow);
        // While a button is held, Qt repeats clicked, so stepped is emitted again and again
        // without a timer here.
        button->setAutoRepeat(true);
        button->setFixedSize(18, 11);
        column->addWidget(button);
    }
    up_->setToolTip(QStringLiteral("Increase"));
    down_->setToolTip(QStringLiteral("Decrease"));
    // Only the direction is sent. The stepper holds no value, so step size and limits are up to
    // the receiver.
    connect(up_, &QToolButton::clicked, this, [this] { emit stepped(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

} // namespace tonvista
