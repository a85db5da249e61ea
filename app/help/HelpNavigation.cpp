/*
 * Keeps the title on show; with no topics loaded the selection starts empty.
 */
#include "help/HelpNavigation.h"

#include "help/HelpContent.h"

namespace tonvista {

HelpNavigation::HelpNavigation(QObject* parent) : QObject(parent)
{
    if (!allHelpTopics().empty())
        selection_ = allHelpTopics().front().title;
}

void HelpNavigation::setSelection(std::optional<QString> title)
{
    if (title == selection_)
        return;
    // Stored before the signal, so slots reading selection() get the new title.
    selection_ = std::move(title);
    emit selectionChanged();
}

} // namespace tonvista
