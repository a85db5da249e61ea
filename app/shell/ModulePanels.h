#pragma once
// The one place the four module panels are made: the SPL meter, the real-time analyzer, the
// spectrogram and the level history. The module layout, the module windows and the
// benchmarks take their panels from here, so that each panel is built the same way
// wherever it is shown.
//
// A panel with a fixed channel shows that channel; without one it follows the module's own
// channel choice stored in the engine. The RTA and spectrogram panels take the graph
// area's layout when they may fill the area (their maximize toggle); none shows no toggle.

#include "engine/settings/EngineEnums.h"
#include "widgets/ValueBinding.h"

#include <QUuid>
#include <QWidget>

#include <optional>

namespace tonvista {

class MeterEngine;

QWidget* makeSplMeterPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel, QWidget* parent);
QWidget* makeRtaPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel,
    std::optional<ValueBinding<PanelLayout>> maximizeLayout, QWidget* parent);
QWidget* makeSpectrogramPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel,
    std::optional<ValueBinding<PanelLayout>> maximizeLayout, QWidget* parent);
QWidget* makeLevelHistoryPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel, QWidget* parent);

// Shows or hides the maximize toggle of an RTA or spectrogram panel made with a layout
// binding (the module layout shows it only while both graphs are in the area).
void setPanelMaximizeToggleShown(QWidget* panel, bool shown);

// The panel that stands in for a module until its own is in place: the backdrop with the
// module's title centred, and, given a layout binding, the maximize toggle at the top right.
class ModulePlaceholderPanel final : public QWidget {
    Q_OBJECT

public:
    ModulePlaceholderPanel(const QString& title, int preferredHeight, std::optional<PanelLayout> maximizedLayout,
        std::optional<ValueBinding<PanelLayout>> layout, QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setMaximizeToggleShown(bool shown);
    QWidget* maximizeToggle() const { return toggle_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString title_;
    int preferredHeight_;
    QWidget* toggle_ = nullptr;
};

} // namespace tonvista
