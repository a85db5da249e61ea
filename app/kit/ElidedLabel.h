#pragma once
// A one-line label of plain text that elides (at its end, or where the mode says) where its
// row leaves it too little room, with the whole text in its tooltip; with room enough it shows
// the whole text and no tooltip. It asks for the whole text's width, never for the width of
// what it shows (a row that gives a widget no more than it asks for would otherwise shrink it
// a little with every elision, and keep it short once the text fits again), and can shrink to
// nothing.

#include <QLabel>

namespace tonvista {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    void setFullText(const QString& text);
    const QString& fullText() const noexcept { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void elide();

    QString full_;
    Qt::TextElideMode mode_;
};

} // namespace tonvista
