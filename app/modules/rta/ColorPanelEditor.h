#pragma once
// The application's one colour panel, a non-modal colour dialog shared by every "Custom…"
// button: edit() opens it on a starting colour and hands each colour the user then picks
// to that edit's callback, while the user drags included. A later edit takes the panel
// over; closing the panel ends the edit. The panel has no OK or Cancel (every pick is
// already written) and no alpha control: picks are opaque.
//
// A callback lives as long as its edit, which may outlast the popover that started it:
// callbacks hold what they write to (an engine weakly, a channel identifier), never the
// widgets that made them. Main thread only.

#include "sonacore/Metrics/RGBAColor.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include <QColorDialog>

namespace tonvista {

class MeterEngine;

// The components of a colour the dialog reports, as stored (converted to sRGB first).
sonacore::RGBAColor rgbaColor(const QColor& color);
// True when every component of `reported` lies within one step of the dialog's 16-bit
// components (1/65535) of `start`: the dialog handing back the colour it was opened on.
bool isSameDialogColor(const sonacore::RGBAColor& reported, const sonacore::RGBAColor& start);

class ColorPanelEditor final : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(const sonacore::RGBAColor&)>;

    // The single editor, made on first use; it lives as long as the process.
    static ColorPanelEditor& shared();

    // Drops the edit in progress, opens (or brings forward) the panel on `initial`'s red,
    // green and blue at full opacity and sends the user's picks to `onChange`. With
    // `showsOpacity` the panel also offers the colour's opacity, opening on `initial`'s alpha,
    // and picks carry the alpha chosen.
    void edit(const sonacore::RGBAColor& initial, Callback onChange, bool showsOpacity = false);
    // The panel reported `color`: passed to the edit in progress, opaque unless the edit
    // shows opacity. The colour the
    // panel was opened on (within a 16-bit step of it, or as the dialog's 8-bit components
    // hold it) is not a pick until the user has picked another: it would come back altered
    // and turn a stored swatch colour into a custom one; going back to it later writes the
    // start colour exactly.
    void colorChanged(const QColor& color);

    bool isEditing() const noexcept { return static_cast<bool>(onChange_); }
    // The panel, none before the first edit.
    QColorDialog* panel() const noexcept;
    // How many times the panel's closing has been subscribed to (once, at the first edit).
    int closeObserverCount() const noexcept { return closeObservers_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ColorPanelEditor() = default;

    Callback onChange_;
    std::optional<sonacore::RGBAColor> start_;
    std::optional<sonacore::RGBAColor> startAsShown_; // the start as the dialog holds it
    bool moved_ = false;                              // the edit has had a pick other than its start colour
    bool showsOpacity_ = false;
    QPointer<QColorDialog> panel_;
    int closeObservers_ = 0;
};

} // namespace tonvista
