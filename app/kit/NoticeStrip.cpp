/*
 * Keeps one row of child widgets per key, in a vector whose order matches the layout. Setting a
 * notice either rewrites the label of the row found or builds a new row, and taking it back and
 * the close button share one removal path. The texts are not stored apart: the getters read them
 * from the labels. The strip's own visibility follows whether rows remain.
 */
#include "kit/NoticeStrip.h"

#include "kit/FocusKeys.h"
#include "kit/SymbolIcon.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tonvista {

namespace {

constexpr int iconSize = 14;

QLabel* noticeLabel(const QString& text, int pointSize, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // paths and system messages are shown as they are
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(uiFont(pointSize));
    QPalette textPalette = label->palette();
    textPalette.setColor(QPalette::WindowText, color);
    label->setPalette(textPalette);
    return label;
}

// Reached with Tab (Space presses it), never focused by a click: a click leaves
// the keyboard where it was, and Space with the window's shortcuts.
void keyboardOnlyFocus(QAbstractButton& button)
{
    button.setFocusPolicy(Qt::TabFocus);
    claimSpaceWhileFocused(button);
}

} // namespace

NoticeStrip::NoticeStrip(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panelBackground());
    setPalette(pal);
    column_->setContentsMargins(10, 4, 6, 4);
    column_->setSpacing(2);
    setVisible(false);
}

// The pointer is into the vector, so it holds only until a row is added or removed.
const NoticeStrip::Row* NoticeStrip::row(const QString& key) const
{
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&key](const Row& r) { return r.key == key; });
    return it == rows_.end() ? nullptr : &*it;
}

void NoticeStrip::setNotice(const QString& key, const std::optional<QString>& text, std::optional<Action> action)
{
    if (!text) {
        remove(key);
        return;
    }
    // Only the text changes here: the row keeps its place, its detail and its button, and `action`
    // is ignored. As new rows are built only past this point, a key never has two.
    if (const Row* existing = row(key)) {
        existing->label->setText(*text);
        return;
    }
    Row r;
    r.key = key;
    r.widget = new QWidget(this);
    auto* line = new QHBoxLayout(r.widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);

    auto* sign = new QLabel(r.widget);
    sign->setPixmap(symbolIcon(Symbol::exclamationmarkTriangle, Theme::systemOrange()).pixmap(iconSize, iconSize));
    sign->setAlignment(Qt::AlignTop);
    line->addWidget(sign, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    r.label = noticeLabel(*text, 12, Theme::primaryText(), r.widget);
    texts->addWidget(r.label);
    r.detail = noticeLabel(QString(), 11, Theme::axisText(), r.widget);
    // Hidden explicitly, which is also how detail() tells that none is set.
    r.detail->setVisible(false);
    texts->addWidget(r.detail);
    // The texts take all the spare width, which keeps the buttons at the right edge.
    line->addLayout(texts, 1);

    if (action) {
        auto* button = new QPushButton(action->label, r.widget);
        keyboardOnlyFocus(*button);
        r.action = button;
        line->addWidget(button, 0, Qt::AlignVCenter);
        // The function moves into the connection and lives as long as the button does. An empty
        // one makes the click do nothing.
        connect(button, &QPushButton::clicked, this, [run = std::move(action->run)] {
            if (run)
                run();
        });
    }

    auto* close = new QToolButton(r.widget);
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    keyboardOnlyFocus(*close);
    r.close = close;
    line->addWidget(close, 0, Qt::AlignTop);
    // The key is captured by value, since the caller's string may be gone by the time of the
    // click. The row is removed before the signal, so a slot finds no notice under the key and may
    // set a new one at once. Removal through setNotice() sends no signal.
    connect(close, &QToolButton::clicked, this, [this, key] {
        remove(key);
        emit dismissed(key);
    });

    column_->addWidget(r.widget);
    rows_.push_back(r);
    setVisible(true);
}

void NoticeStrip::remove(const QString& key)
{
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&key](const Row& r) { return r.key == key; });
    if (it == rows_.end())
        return;
    // Taken out before the erase, which invalidates the iterator.
    QWidget* widget = it->widget;
    rows_.erase(it);
    // Deletion waits for the event loop, so the row is hidden now to leave the layout at once.
    widget->hide();
    widget->deleteLater(); // may be the sender of the click being handled
    setVisible(!rows_.empty());
}

std::optional<QString> NoticeStrip::notice(const QString& key) const
{
    const Row* r = row(key);
    return r ? std::optional<QString>(r->label->text()) : std::nullopt;
}

void NoticeStrip::setDetail(const QString& key, const std::optional<QString>& detail)
{
    const Row* r = row(key);
    if (!r)
        return;
    // An empty string is still a detail and shows an empty line; only none hides it.
    r->detail->setText(detail.value_or(QString()));
    r->detail->setVisible(detail.has_value());
}

std::optional<QString> NoticeStrip::detail(const QString& key) const
{
    const Row* r = row(key);
    // isHidden() rather than !isVisible(): a detail that was set counts even while the strip's
    // window is not on screen.
    return r && !r->detail->isHidden() ? std::optional<QString>(r->detail->text()) : std::nullopt;
}

QStringList NoticeStrip::texts() const
{
    QStringList list;
    for (const Row& r : rows_)
        list << r.label->text();
    return list;
}

QAbstractButton* NoticeStrip::closeButton(const QString& key) const
{
    const Row* r = row(key);
    return r ? r->close : nullptr;
}

QAbstractButton* NoticeStrip::actionButton(const QString& key) const
{
    const Row* r = row(key);
    return r ? r->action : nullptr;
}

} // namespace tonvista
