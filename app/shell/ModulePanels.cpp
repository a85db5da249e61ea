/*
 * Builds the panel widgets and hands them out as plain QWidget pointers, so callers need no panel
 * headers. The toggle functions recover the concrete type with qobject_cast; for a null pointer or
 * a panel of another type they find no toggle, and showing or hiding does nothing.
 */
#include "shell/ModulePanels.h"

#include "history/LevelHistoryExport.h"
#include "history/LevelHistoryPanel.h"
#include "panels/rta/RTAPanel.h"
#include "panels/spectrogram/SpectrogramPanelView.h"
#include "panels/spl/SPLMeterPanel.h"
#include "widgets/PanelMaximizeToggleButton.h"

namespace tonvista {

QWidget* makeSplMeterPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel, QWidget* parent)
{
    return new SPLMeterPanelView(engine, fixedChannel, parent);
}

QWidget* makeRtaPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel,
    std::optional<ValueBinding<PanelLayout>> maximizeLayout, QWidget* parent)
{
    return new RTAPanelView(engine, fixedChannel, std::move(maximizeLayout), parent);
}

QWidget* makeSpectrogramPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel,
    std::optional<ValueBinding<PanelLayout>> maximizeLayout, QWidget* parent)
{
    // This constructor takes the layout before the channel, the reverse of RTAPanelView.
    return new SpectrogramPanelView(engine, std::move(maximizeLayout), fixedChannel, parent);
}

QWidget* makeLevelHistoryPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel, QWidget* parent)
{
    auto* panel = new LevelHistoryPanel(engine, fixedChannel, parent);
    // The engine is captured by reference and must outlive the panel's use of this action. The
    // window is looked up at export time, so a panel moved to another window passes its current
    // one.
    panel->setExportAction([&engine, panel] { exportLevelHistory(engine, panel->window()); });
    return panel;
}

QWidget* panelMaximizeToggle(QWidget* panel)
{
    if (auto* rta = qobject_cast<RTAPanelView*>(panel))
        return rta->maximizeButton();
    if (auto* spectrogram = qobject_cast<SpectrogramPanelView*>(panel))
        return spectrogram->maximizeButton();
    return nullptr;
}

void setPanelMaximizeToggleShown(QWidget* panel, bool shown)
{
    if (QWidget* toggle = panelMaximizeToggle(panel))
        toggle->setVisible(shown);
}

} // namespace tonvista
