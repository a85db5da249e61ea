#pragma once
// Which of a panel's popovers is open: at most one at a time. A panel owns one state for
// as long as it stays on screen; each of its popovers is bound to it under a key of the
// panel's choosing (a panel with one popover uses the default key). Presenting one closes
// the one open before; a popover the user dismisses (Escape, a click elsewhere) clears
// the state.

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace tonvista {

class AnchoredPopover;

class PopoverPresentationState final : public QObject {
    Q_OBJECT

public:
    explicit PopoverPresentationState(QObject* parent = nullptr);

    // The key of the open popover, none while all are closed.
    std::optional<int> presented() const { return presented_; }
    bool isPresented(int key = 0) const { return presented_ == key; }

    void present(int key = 0);
    // Closes `key`'s popover if it is the one open; otherwise changes nothing.
    void dismiss(int key = 0);
    void dismissAll();

    // From now on `popover` opens at `anchor` while `key` is presented and closes when it is
    // not, and its closing by the user dismisses `key`. The popover that closes goes before
    // the one that opens.
    void bind(AnchoredPopover* popover, QWidget* anchor, int key = 0);

signals:
    // After every change of the open popover.
    void presentationChanged();

private:
    void setPresented(std::optional<int> key);

    struct Binding {
        QPointer<AnchoredPopover> popover;
        QPointer<QWidget> anchor;
        int key;
    };
    QList<Binding> bindings_;
    std::optional<int> presented_;
};

} // namespace tonvista
