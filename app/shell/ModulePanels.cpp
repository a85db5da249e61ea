#include "shell/ModulePanels.h"

#include "widgets/PanelMaximizeToggleButton.h"
#include "widgets/Theme.h"
#include "widgets/UiFont.h"

#include <QPainter>

namespace tonvista {

namespace {

// The SPL meter's own height in the module layout; the graph panels and the level history
// take what the layout gives them.
constexpr int splMeterPreferredHeight = 200;
constexpr int graphPreferredHeight = 240;
constexpr int levelHistoryPreferredHeight = 170;

} // namespace

ModulePlaceholderPanel::ModulePlaceholderPanel(const QString& title, int preferredHeight,
    std::optional<PanelLayout> maximizedLayout, std::optional<ValueBinding<PanelLayout>> layout, QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , preferredHeight_(preferredHeight)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(title);
    if (maximizedLayout && layout)
        toggle_ = new PanelMaximizeToggleButton(*maximizedLayout, *layout, this);
}

void ModulePlaceholderPanel::setMaximizeToggleShown(bool shown)
{
    if (toggle_)
        toggle_->setVisible(shown);
}

QSize ModulePlaceholderPanel::sizeHint() const
{
    return {320, preferredHeight_};
}

QSize ModulePlaceholderPanel::minimumSizeHint() const
{
    return {0, 0};
}

void ModulePlaceholderPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (toggle_) {
        const QSize s = toggle_->sizeHint();
        toggle_->setGeometry(width() - s.width() - 10, 8, s.width(), s.height());
    }
}

void ModulePlaceholderPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
    p.setPen(Theme::axisText());
    p.setFont(uiFont(13, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, title_);
}

QWidget* makeSplMeterPanel(MeterEngine&, std::optional<QUuid>, QWidget* parent)
{
    return new ModulePlaceholderPanel(QStringLiteral("SPL Meter"), splMeterPreferredHeight, std::nullopt,
        std::nullopt, parent);
}

QWidget* makeRtaPanel(MeterEngine&, std::optional<QUuid>, std::optional<ValueBinding<PanelLayout>> maximizeLayout,
    QWidget* parent)
{
    return new ModulePlaceholderPanel(QStringLiteral("Real-Time Analyzer"), graphPreferredHeight, PanelLayout::rtaOnly,
        std::move(maximizeLayout), parent);
}

QWidget* makeSpectrogramPanel(MeterEngine&, std::optional<QUuid>,
    std::optional<ValueBinding<PanelLayout>> maximizeLayout, QWidget* parent)
{
    return new ModulePlaceholderPanel(QStringLiteral("Spectrogram"), graphPreferredHeight,
        PanelLayout::spectrogramOnly, std::move(maximizeLayout), parent);
}

QWidget* makeLevelHistoryPanel(MeterEngine&, std::optional<QUuid>, QWidget* parent)
{
    return new ModulePlaceholderPanel(QStringLiteral("Level History"), levelHistoryPreferredHeight, std::nullopt,
        std::nullopt, parent);
}

void setPanelMaximizeToggleShown(QWidget* panel, bool shown)
{
    if (auto* placeholder = qobject_cast<ModulePlaceholderPanel*>(panel))
        placeholder->setMaximizeToggleShown(shown);
}

} // namespace tonvista
