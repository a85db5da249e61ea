#include "preferences/GainCalibrationForm.h"

#include "widgets/Theme.h"
#include "widgets/UiFont.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tonvista {

QVBoxLayout* addFormSection(QVBoxLayout& page, const QString& title, QWidget* parent)
{
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, parent);
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(uiFont(12, QFont::DemiBold));
        heading->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::axisText().name()));
        heading->setContentsMargins(8, 0, 0, 0);
        page.addWidget(heading);
    }
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("formSection"));
    box->setStyleSheet(QStringLiteral("#formSection { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(Theme::panelBackground().name(), Theme::gridLine().name()));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    page.addWidget(box);
    return rows;
}

QVBoxLayout* rowsLayout(QWidget& owner)
{
    auto* rows = new QVBoxLayout(&owner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    return rows;
}

void setTextColor(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

QLabel* makeCaption(const QString& text, QWidget* parent, const QColor& color)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(uiFont(11));
    setTextColor(*label, color.isValid() ? color : Theme::axisText());
    return label;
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
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* button = new QPushButton(shown, parent);
    if (destructive)
        button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(255, 69, 58); }"));
    return button;
}

void showEnabled(QWidget& widget, bool enabled)
{
    widget.setEnabled(enabled);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : 0.4);
}

} // namespace tonvista
