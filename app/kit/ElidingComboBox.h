#pragma once
// A pop-up menu that may be narrower than its longest item: the chosen item's text is drawn
// elided at the end where the box is too narrow for it, and the whole text is then the box's
// tooltip. The menu itself lists every item in full.

#include <QComboBox>

namespace tonvista {

class ElidingComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // The text drawn for the current item at the box's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};

} // namespace tonvista
