#pragma once
// A small selectable button of the metric control bar: a 30 × 26 box with a short label,
// filled with the accent colour while selected. It never changes its own look on a click:
// the host sets `selected` from its stored value and reacts to clicked().

#include <QAbstractButton>

namespace tonvista {

class CompactToggleButton final : public QAbstractButton {
    Q_OBJECT

public:
    // The gap between the focus ring and the face.
    static constexpr int focusGap = 2;

    explicit CompactToggleButton(const QString& label, bool selected = false, QWidget* parent = nullptr);

    QString label() const { return label_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool selected_ = false;
};

// The button's face in a box of `size`: the label centred in 13-point semibold, white on
// the accent colour when selected, axis text on the control background otherwise, in a
// rounded rectangle of `radius`; drawn at 0.6 opacity while pressed. With the keyboard
// focus the button draws its face `focusGap` points in, inside a ring in the accent colour.
void paintCompactToggle(
    QPainter& painter, const QSizeF& size, const QString& label, bool selected, bool pressed, double radius = 6.0);

} // namespace tonvista
