#pragma once
// The small borderless button at the end of the RTA and spectrogram toolbars with which a
// panel fills the graph area or gives the split back. It reads the graph area's layout
// through its binding on every draw and writes the new layout on a click.

#include "engine/settings/EngineEnums.h"
#include "kit/SymbolIcon.h"
#include "kit/ValueBinding.h"

#include <QAbstractButton>

namespace tonvista {

// The layout a click writes: `both` when the area shows `panel` alone, else `panel`.
PanelLayout maximizeToggleTarget(PanelLayout current, PanelLayout panel);

// How the button looks for a layout: the symbol and its tooltip.
struct MaximizeToggleLook {
    Symbol symbol;
    QString toolTip;
};
MaximizeToggleLook maximizeToggleLook(bool maximized);

class PanelMaximizeToggleButton final : public QAbstractButton {
    Q_OBJECT

public:
    // `panel` is the layout under which the owning panel fills the area (`rtaOnly` or
    // `spectrogramOnly`); `layout` the graph area's layout.
    PanelMaximizeToggleButton(PanelLayout panel, ValueBinding<PanelLayout> layout, QWidget* parent = nullptr);

    PanelLayout panel() const { return panel_; }
    bool isMaximized() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();

    PanelLayout panel_;
    ValueBinding<PanelLayout> layout_;
};

} // namespace tonvista
