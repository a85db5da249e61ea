#pragma once
// What the painted readouts share: a reset button placed by the readout's own layout, a
// size that follows that layout (height for width), and help texts by position.

#include <QSizeF>
#include <QWidget>

#include <optional>

class QPushButton;

namespace tonvista {

class ReadoutViewBase : public QWidget {
    Q_OBJECT

public:
    QPushButton* resetButton() const noexcept { return resetButton_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The height at `width` in whatever the readout may come to show (another unit or mode,
    // its optional rows, its reset button): a height that no reading or setting exceeds.
    int tallestHeightForWidth(int width) const;

protected:
    ReadoutViewBase(const QString& resetTitle, QWidget* parent);

    // The readout's content size at `width`, and where its reset button sits (none while
    // the layout has no place for it).
    virtual QSizeF contentSize(qreal width) const = 0;
    virtual std::optional<QRectF> resetButtonRect(qreal width) const = 0;
    // The content's height at `width` with every row the readout may show.
    virtual qreal tallestContentHeight(qreal width) const = 0;
    // The help text at `pos`; empty for none.
    virtual QString toolTipAt(const QPointF& pos) const = 0;

    // Puts the reset button where the layout says (after an input or size change).
    void placeButton();

    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* resetButton_;
};

} // namespace tonvista
