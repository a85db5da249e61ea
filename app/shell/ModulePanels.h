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

class QWidget;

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
// The maximize toggle of an RTA or spectrogram panel; nullptr for a panel made without one.
QWidget* panelMaximizeToggle(QWidget* panel);

} // namespace tonvista
