/*
 * Builds captions and titled groups of rows from plain Qt widgets, coloured from the theme.
 * makeCaption() goes through makeColoredCaption(), which, like the section title, gets its colour
 * from setTextColor(). A FormSection stacks its optional title over a framed box; rows land in the
 * box's own layout, either through addLabeledRow() or directly through rows().
 */
#include "preferences/AudioSettingsForm.h"

#include "widgets/Theme.h"
#include "widgets/UiFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tonvista {

void setTextColor(QLabel& label, const QColor& color)
{
    // Starts from the label's current palette so that its other roles keep their colours.
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label.setPalette(p);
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
    // The cast gives null both without an effect and for another kind of effect; either way the
    // widget counts as fully opaque.
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// rows_ is built on box_, so box_ must stay declared before it.
FormSection::FormSection(const QString& title, QWidget* parent)
    : QWidget(parent), box_(new QFrame(this)), rows_(new QVBoxLayout(box_))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (!title.isEmpty()) {
        title_ = new QLabel(title, this);
        title_->setTextFormat(Qt::PlainText);
        title_->setFont(uiFont(12, QFont::DemiBold));
        setTextColor(*title_, Theme::axisText());
        title_->setContentsMargins(8, 0, 0, 0);
        layout->addWidget(title_);
    }
    // The style sheet selects by this name, which keeps the border and background off the widgets
    // inside the box.
    box_->setObjectName(QStringLiteral("formSection"));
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

QWidget* FormSection::addLabeledRow(const QString& label, QWidget* content)
{
    auto* row = new QWidget(box_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
    h->addWidget(text);
    h->addStretch(1);
    // The row takes over `content`, which must not be null and is deleted with it.
    content->setParent(row);
    h->addWidget(content);
    rows_->addWidget(row);
    return row;
}

} // namespace tonvista
