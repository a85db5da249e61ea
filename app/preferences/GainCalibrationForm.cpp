/*
 * Assembles sections, rows, labels and buttons for a form whose layouts the caller fills.
 * addFormSection() appends an optional heading and a painted box to the page and returns the box's
 * layout, while rowsLayout() puts a bare layout with the same spacing on an existing widget.
 * makeLabelledRow() takes its name label from makeLabel() and adopts the value label it is given.
 */
#include "preferences/GainCalibrationForm.h"

#include "widgets/Theme.h"
#include "widgets/UiFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tonvista {

namespace {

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
        // Half a unit inwards on each side keeps the 1-unit outline inside the widget: a box of
        // 100 × 40 is outlined from (0.5, 0.5) to (99.5, 39.5), so no edge is cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8.0, 8.0);
    }
};

} // namespace

QVBoxLayout* addFormSection(QVBoxLayout& page, const QString& title, QWidget* parent)
{
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, parent);
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(uiFont(12, QFont::DemiBold));
        setTextColor(*heading, Theme::axisText());
        heading->setContentsMargins(8, 0, 0, 0);
        page.addWidget(heading);
    }
    auto* box = new SectionBox(parent);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    page.addWidget(box);
    return rows;
}

QVBoxLayout* rowsLayout(QWidget& owner)
{
    // Constructing the layout on `owner` installs it, and a widget holds only one, so `owner` must
    // not have a layout yet.
    auto* rows = new QVBoxLayout(&owner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    return rows;
}

QLabel* makeLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget* makeLabelledRow(const QString& label, QLabel* value, QWidget* parent, QLabel** labelOut)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* name = makeLabel(label, row);
    layout->addWidget(name);
    layout->addStretch(1);
    // The row becomes the parent of `value`, which must not be null; the caller can keep its
    // pointer to update the text for as long as the row lives.
    value->setParent(row);
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    // Callers that need to restyle or rename the label can ask for it; it still belongs to the
    // row.
    if (labelOut)
        *labelOut = name;
    return row;
}

QPushButton* makeButton(const QString& text, QWidget* parent, bool destructive)
{
    // QPushButton takes a single & as the mark of a shortcut letter and hides it. Doubled it is
    // drawn as written: "Gain & Level" is passed on as "Gain && Level".
    QString shown = text;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* button = new QPushButton(shown, parent);
    if (destructive) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, Theme::systemRed());
        button->setPalette(palette);
    }
    return button;
}

} // namespace tonvista
