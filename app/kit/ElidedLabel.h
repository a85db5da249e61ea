#pragma once
// A one-line label of plain text that elides at its end where its row leaves it too little
// room, with the whole text in its tooltip; with room enough it shows the whole text and no
// tooltip. It asks for the whole text's width and can shrink to nothing.

#include <QLabel>

namespace tonvista {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const noexcept { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_;
};

} // namespace tonvista
