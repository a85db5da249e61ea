#include "modules/rta/ColorPanelEditor.h"

#include "kit/FrontWindow.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QSignalBlocker>

#include <cmath>

namespace tonvista {

namespace {

// One step of QColor's 16-bit components, with room for the rounding of the conversions.
constexpr double componentStep = 1.0 / 65535.0 + 1e-9;

} // namespace

sonacore::RGBAColor rgbaColor(const QColor& color)
{
    QColor rgb = color.toRgb();
    if (!rgb.isValid())
        rgb = color;
    float r = 0, g = 0, b = 0, a = 0;
    rgb.getRgbF(&r, &g, &b, &a);
    return {r, g, b, a};
}

bool isSameDialogColor(const sonacore::RGBAColor& reported, const sonacore::RGBAColor& start)
{
    return std::abs(reported.red - start.red) <= componentStep
        && std::abs(reported.green - start.green) <= componentStep
        && std::abs(reported.blue - start.blue) <= componentStep;
}

ColorPanelEditor& ColorPanelEditor::shared()
{
    static ColorPanelEditor* editor = new ColorPanelEditor; // the process's whole life
    return *editor;
}

QColorDialog* ColorPanelEditor::panel() const noexcept
{
    return panel_.data();
}

void ColorPanelEditor::edit(const sonacore::RGBAColor& initial, Callback onChange, bool showsOpacity)
{
    onChange_ = std::move(onChange);
    showsOpacity_ = showsOpacity;
    start_ = sonacore::RGBAColor{initial.red, initial.green, initial.blue, showsOpacity ? initial.alpha : 1.0};
    moved_ = false;
    if (!panel_) {
        panel_ = new QColorDialog;
        panel_->setWindowTitle(QStringLiteral("Colors"));
        panel_->setModal(false);
        panel_->setAttribute(Qt::WA_DeleteOnClose, false);
        // No alpha control, and no OK or Cancel: every pick is written at once.
        panel_->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    }
    // Disconnected while the start colour is set, so that it does not come straight back
    // as a pick.
    disconnect(panel_, &QColorDialog::currentColorChanged, this, nullptr);
    {
        const QSignalBlocker blocker(panel_);
        panel_->setOption(QColorDialog::ShowAlphaChannel, showsOpacity);
        panel_->setCurrentColor(QColor::fromRgbF(static_cast<float>(initial.red), static_cast<float>(initial.green),
            static_cast<float>(initial.blue), static_cast<float>(start_->alpha)));
    }
    // The dialog keeps 8 bits a component: its own form of the start colour is the start too.
    startAsShown_ = rgbaColor(panel_->currentColor());
    connect(panel_, &QColorDialog::currentColorChanged, this, &ColorPanelEditor::colorChanged);
    if (closeObservers_ == 0) {
        panel_->installEventFilter(this);
        ++closeObservers_;
    }
    // In front of the window it was opened from.
    bringToFront(*panel_, QApplication::activeWindow() != panel_ ? QApplication::activeWindow() : nullptr);
}

void ColorPanelEditor::colorChanged(const QColor& color)
{
    if (!onChange_)
        return;
    sonacore::RGBAColor picked = rgbaColor(color);
    if (!showsOpacity_)
        picked.alpha = 1.0; // the panel shows no alpha: picks are opaque
    const auto isStart = [&picked](const sonacore::RGBAColor& start) {
        return isSameDialogColor(picked, start) && std::abs(picked.alpha - start.alpha) <= componentStep;
    };
    if (start_ && (isStart(*start_) || (startAsShown_ && isStart(*startAsShown_)))) {
        // Before any pick this is the panel echoing its start; after one, the user went back
        // to it, which writes the start colour itself, not its 16-bit approximation.
        if (!moved_)
            return;
        picked = *start_;
    } else {
        moved_ = true;
    }
    // The callback may start another edit; it runs on its own copy.
    const Callback callback = onChange_;
    callback(picked);
}

bool ColorPanelEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panel_ && event->type() == QEvent::Hide) {
        onChange_ = nullptr;
        start_.reset();
        startAsShown_.reset();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tonvista
