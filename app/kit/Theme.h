#pragma once
// The fixed colours and fonts every window and panel draws with, and the fill gradient under
// spectrum traces. The application always runs dark; these are fixed values, not the
// desktop's colours. User-chosen colours (channel colours, peak-hold colour, traffic lights,
// the spectrogram ramp) are engine settings, not part of the theme.

#include "kit/ElidedLabel.h"

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QLabel>
#include <QPalette>

namespace tonvista::Theme {

// `color` with its opacity scaled by `opacity` (0…1).
inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// Backdrop of windows and panels.
const QColor& background();
// Raised surfaces over the backdrop (the ring-out banner, hover labels, badges).
const QColor& panelBackground();
// Small controls and meter tracks.
const QColor& controlBackground();
// Grid lines and dividers.
const QColor& gridLine();
// Emphasised grid lines, the grip of the split handle.
const QColor& gridLineStrong();
// Axis labels, captions, secondary text.
const QColor& axisText();
// Primary text and readouts.
const QColor& primaryText();
// Selected and active states, highlights.
const QColor& accent();
// The tip marker of the help pages (peak-hold traces use the channel's own colour).
const QColor& peakHold();
// The target curve over the spectrum, and one element of the level bar.
const QColor& targetCurve();
// Ring-out alerts and their marker, the clip badge, clipping on the input meter.
const QColor& ringAlert();
// The desktop's status colours: green of a good state, orange of a warning, red of an error
// or a destructive command.
const QColor& systemGreen();
const QColor& systemOrange();
const QColor& systemRed();

// The desktop's sans font at 11 points (pixels), semibold (SectionLabel).
const QFont& sectionLabelFont();
// The desktop's sans font at 56 points (pixels), bold: the large SPL, clock and loudness readouts.
const QFont& readoutFont();

// The gradient under a spectrum trace of colour `c`: `c` at 0.85 of its opacity at 0, at
// 0.65 at 0.8, and a near-black at opacity 0.9 at 1. The caller sets start and end points.
QGradientStops spectrumFillGradient(const QColor& c);

// The dark palette every window uses (on the Fusion style), built from the colours above.
QPalette palette();

} // namespace tonvista::Theme

namespace tonvista {

// Draws `widget`'s text (a label's, an editor's) in `color`.
void setTextColor(QWidget& widget, const QColor& color);

} // namespace tonvista

namespace tonvista {

// A small heading: its text in capitals, in the section-label font and the axis-text
// colour, with 0.5 points of letter spacing; it takes its natural size. Where its row is
// squeezed below its minimum it elides at the end, with the whole title in its tooltip,
// instead of being cut.
class SectionLabel final : public ElidedLabel {
    Q_OBJECT

public:
    explicit SectionLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setSectionText(const QString& text) { setFullText(text.toUpper()); }

    // The whole title: a row shrinks its other parts first and elides the title only when
    // even their minimums leave it too little.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace tonvista
