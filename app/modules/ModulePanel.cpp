/*
 * Shows or hides a panel's maximize toggle; a panel without one is untouched.
 */
#include "modules/ModulePanel.h"

#include "kit/PanelMaximizeToggleButton.h"

namespace tonvista {

void ModulePanel::setMaximizeToggleShown(bool shown)
{
    if (PanelMaximizeToggleButton* toggle = maximizeButton())
        toggle->setVisible(shown);
}

} // namespace tonvista
