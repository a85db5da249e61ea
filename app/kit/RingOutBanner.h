#pragma once
// The card that names a feedback frequency over the spectrum: the frequency in large type
// and below it the nearest note with its deviation in cents. Full strength while the
// feedback is being detected, dimmed while only the held alert remains; it fades in and
// out as the alert comes and goes.

#include "sonacore/DSP/RingAlert.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QPainter;

namespace tonvista {

struct RingOutBannerInputs {
    std::optional<sonacore::RingAlert> alert; // none: no banner
    bool isLive = false;                      // the feedback is detected right now
};

// 1 while live, 0.6 while only held, 0 without an alert.
double ringOutBannerOpacity(const RingOutBannerInputs& inputs);
// The banner's size for an alert: its two lines and their padding.
QSizeF ringOutBannerSize(const sonacore::RingAlert& alert);
// Draws the banner for `alert` at full strength into a rectangle of `size` at the origin.
void paintRingOutBanner(QPainter& painter, QSizeF size, const sonacore::RingAlert& alert);

// The banner as a widget on top of its parent, kept 10 points from the parent's top and
// right edges. It lets the pointer through to the view below.
class RingOutBannerView final : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds fadeDuration{250};
    static constexpr int inset = 10;

    // `clock` times the fades (tests step their own).
    explicit RingOutBannerView(QWidget* parent, Clock clock = std::chrono::steady_clock::now);

    void setInputs(const RingOutBannerInputs& inputs);
    // The opacity the banner is drawn with now, part-way through a fade or at its end.
    double currentOpacity() const;
    // The alert drawn now: the current one, or the last one while it fades out.
    const std::optional<sonacore::RingAlert>& shownAlert() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    // Called by the fade timer: repaints, and once the fade is over stops the timer and
    // lets go of an alert that has faded out.
    void stepFade();
    bool fadeFinished() const;

    Clock clock_;
    std::optional<sonacore::RingAlert> shown_;
    double fadeFrom_ = 0.0;
    double fadeTo_ = 0.0;
    std::chrono::steady_clock::time_point fadeStart_{};
    QTimer fadeTimer_;
};

} // namespace tonvista
