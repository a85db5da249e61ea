/*
 * Holds the state that outlives a single settings tab and draws the clickable row that heads a
 * channel group. The setters compare, store and only then emit, so a listener that reads the
 * getter sees the new value, and setting an equal value stays silent. That silence lets a field
 * and its store update each other without looping. The header keeps only a copy of the expanded
 * state: a click goes out through the callback, and the chevron turns when setExpanded() is called
 * in return.
 */
#include "preferences/form/SharedSettingsState.h"

#include "kit/SymbolIcon.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tonvista {

// ---- TextFieldStore -------------------------------------------------------------------------

TextFieldStore& TextFieldStore::shared()
{
    static TextFieldStore* store = new TextFieldStore; // the process's whole life
    return *store;
}

void TextFieldStore::setKnownSPL(double value)
{
    if (value == knownSPL_)
        return;
    knownSPL_ = value;
    emit knownSPLChanged(value);
}

void TextFieldStore::setNewSpectrogramPresetName(const QString& name)
{
    if (name == newSpectrogramPresetName_)
        return;
    newSpectrogramPresetName_ = name;
    emit newSpectrogramPresetNameChanged(name);
}

void TextFieldStore::reset()
{
    // Going through the setters tells connected fields about the reset, and only where a value
    // really differs.
    setKnownSPL(defaultKnownSPL);
    setNewSpectrogramPresetName({});
}

// ---- ChannelSettingsExpansion ---------------------------------------------------------------

ChannelSettingsExpansion& ChannelSettingsExpansion::shared()
{
    // Allocated once and never deleted, so no QObject destructor runs during static destruction,
    // when the application object may already be gone.
    static ChannelSettingsExpansion* expansion = new ChannelSettingsExpansion;
    return *expansion;
}

void ChannelSettingsExpansion::toggle(const QUuid& id)
{
    // remove() reports whether the identifier was in the set, so one call both tests and expands.
    // From an empty set, the first toggle inserts the identifier (collapsed) and the second
    // removes it (expanded).
    if (!collapsed_.remove(id))
        collapsed_.insert(id);
    emit collapsedChanged();
}

void ChannelSettingsExpansion::reset()
{
    if (collapsed_.isEmpty())
        return;
    collapsed_.clear();
    emit collapsedChanged();
}

// ---- ChannelCalFileImportState --------------------------------------------------------------

void ChannelCalFileImportState::setChannelID(std::optional<QUuid> id)
{
    // Two empty optionals compare equal, so clearing an import that is not pending emits nothing.
    if (id == channelID_)
        return;
    channelID_ = id;
    emit channelIDChanged();
}

// ---- CollapsibleGroupHeader -----------------------------------------------------------------

CollapsibleGroupHeader::CollapsibleGroupHeader(
    bool isExpanded, std::function<void()> onToggle, QWidget* title, QWidget* summary, QWidget* parent)
    : QAbstractButton(parent), expanded_(!isExpanded), onToggle_(std::move(onToggle)), title_(title), summary_(summary)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    // The chevron is painted, not laid out, so the left margin of 12 + 6 = 18 keeps its room free.
    row->setContentsMargins(chevronFrameWidth + spacing, 0, focusRingInset, 0);
    row->setSpacing(spacing);
    title_->setParent(this);
    title_->setFont(uiFont(13, QFont::DemiBold));
    summary_->setParent(this);
    summary_->setFont(uiFont(11));
    QPalette p = summary_->palette();
    p.setColor(QPalette::WindowText, Theme::axisText());
    summary_->setPalette(p);
    // The whole row is the button, its parts included.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    summary_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The summary takes all the room the title leaves (it elides only when that is too little)
    // without asking for any.
    summary_->setSizePolicy(QSizePolicy::Ignored, summary_->sizePolicy().verticalPolicy());
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(summary_, 1, Qt::AlignVCenter | Qt::AlignRight);
    if (auto* label = qobject_cast<QLabel*>(summary_))
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The click leaves expanded_ alone; whoever owns the state answers by calling setExpanded().
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle_)
            onToggle_();
    });
    // expanded_ was initialised to the opposite value, so this call passes the equality check and
    // sets the first tool tip and accessible name.
    setExpanded(isExpanded);
}

void CollapsibleGroupHeader::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    setToolTip(expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    setAccessibleName(toolTip());
    update();
}

QRect CollapsibleGroupHeader::chevronRect() const
{
    return {0, 0, chevronFrameWidth, height()};
}

QSize CollapsibleGroupHeader::sizeHint() const
{
    const QSize content = layout() ? layout()->sizeHint() : QSize();
    // At least 12 + 8 = 20 high, so the chevron has room even beside very small text.
    return {content.width(), std::max(content.height(), chevronFrameWidth + 8)};
}

QSize CollapsibleGroupHeader::minimumSizeHint() const
{
    const QSize content = layout() ? layout()->minimumSize() : QSize();
    return {content.width(), std::max(content.height(), chevronFrameWidth + 8)};
}

void CollapsibleGroupHeader::paintEvent(QPaintEvent*)
{
    // The plain style: no bezel, only the chevron (the title and summary draw themselves).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = chevronRect();
    const QPointF centre = frame.center();
    constexpr qreal side = 10.0; // the symbol at the 10-point font size
    painter.translate(centre);
    if (expanded_)
        painter.rotate(90.0); // a quarter turn about its centre: pointing down
    // The origin now lies at the chevron's centre, hence a square from -5 to 5.
    paintSymbol(painter, QRectF(-side / 2, -side / 2, side, side), Symbol::chevronRight, Theme::axisText());
    if (hasFocus()) {
        // The ring is in widget coordinates, so the chevron's shift and rotation must go first.
        // The half-point inset below keeps the one-point line inside the widget.
        painter.resetTransform();
        painter.setPen(QPen(Theme::accent(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

} // namespace tonvista
