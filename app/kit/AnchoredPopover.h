#pragma once
// A frameless pop-up panel that opens under a control (or over it, when the room below is
// too small), centred on it and kept within the screen. Escape and a click outside close
// it; closed() follows every closing, whoever caused it.

#include <QFrame>
#include <QPointer>

namespace tonvista {

// Where a popover of `size` goes for a control at `anchor` (both in global coordinates):
// `gap` below the control and centred on it; above it when it would cross the bottom of
// `screen` and more room lies above; then moved horizontally and vertically to lie within
// `screen` as far as it is able.
QRect popoverGeometry(const QRect& anchor, const QSize& size, const QRect& screen, int gap);

class AnchoredPopover final : public QFrame {
    Q_OBJECT

public:
    explicit AnchoredPopover(QWidget* parent = nullptr);

    // Takes ownership of `content`, which brings its own padding; replaces any before.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Opens next to `anchor` on the screen that shows it.
    void openAnchoredTo(QWidget* anchor);
    QWidget* anchor() const { return anchor_; }

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_ = nullptr;
    QPointer<QWidget> anchor_;
};

} // namespace tonvista
