/*
 * Keeps one optional key and brings the bound popovers in line with it. The public calls change
 * the key through setPresented(), and a popover's closed signal comes back in through dismiss().
 */
#include "kit/PopoverPresentationState.h"

#include "kit/AnchoredPopover.h"

namespace tonvista {

PopoverPresentationState::PopoverPresentationState(QObject* parent) : QObject(parent) { }

void PopoverPresentationState::present(int key)
{
    setPresented(key);
}

void PopoverPresentationState::dismiss(int key)
{
    if (presented_ == key)
        setPresented(std::nullopt);
}

void PopoverPresentationState::dismissAll()
{
    setPresented(std::nullopt);
}

void PopoverPresentationState::setPresented(std::optional<int> key)
{
    if (key == presented_)
        return;
    // Stored before the loops: a closed signal from the popover closing below then dismisses a key
    // that no longer matches, so the new one survives.
    presented_ = key;
    for (const Binding& b : bindings_)
        if (b.popover && b.key != presented_ && b.popover->isVisible())
            b.popover->close();
    for (const Binding& b : bindings_)
        if (b.popover && b.anchor && b.key == presented_ && !b.popover->isVisible())
            b.popover->openAnchoredTo(b.anchor);
    emit presentationChanged();
}

void PopoverPresentationState::bind(AnchoredPopover* popover, QWidget* anchor, int key)
{
    bindings_.append({popover, anchor, key});
    connect(popover, &AnchoredPopover::closed, this, [this, key] { dismiss(key); });
}

} // namespace tonvista
