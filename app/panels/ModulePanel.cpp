/*
 * Shows or hides the panel's maximize toggle, doing nothing when maximizeButton() gives null.
 */
#include "panels/ModulePanel.h"

#include "widgets/PanelMaximizeToggleButton.h"

namespace tonvista {

void ModulePanel::setMaximizeToggleShown(bool shown)
{
    if (PanelMaximizeToggleButton* toggle = maximizeButton())
        toggle->setVisible(shown);
}

} // namespace tonvista
