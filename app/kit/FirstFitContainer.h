#pragma once
// Shows the first of its alternatives, in the order they were added, whose preferred width
// fits the width the container is given; when none fits, the last one. Its preferred size
// is that of the first alternative and its minimum width that of the last, so a layout
// that runs short of room shrinks it and it steps down to a smaller alternative (the
// "Averaging" caption and picker, then the picker alone). The others are hidden.

#include <QList>
#include <QWidget>

namespace tonvista {

// The index of the first width that is at most `available`, else the last index; -1 for
// an empty list.
int firstFittingIndex(const QList<int>& preferredWidths, int available);

class FirstFitContainer final : public QWidget {
    Q_OBJECT

public:
    explicit FirstFitContainer(QWidget* parent = nullptr);

    // Takes ownership; the alternative is tried after those added before.
    void addAlternative(QWidget* alternative);
    QList<QWidget*> alternatives() const { return alternatives_; }
    // The alternative on show, nullptr while there is none.
    QWidget* shownAlternative() const;

    // Where a shown alternative narrower than the container sits; right and vertically
    // centred unless set (the containers follow a flexible space).
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QList<QWidget*> alternatives_;
    int shown_ = -1;
    Qt::Alignment alignment_ = Qt::AlignRight | Qt::AlignVCenter;
};

} // namespace tonvista
