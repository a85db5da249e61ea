#pragma once
// The description a live view gives assistive technologies: its reading as text ("73.2 SPL
// A Fast"). A screen reader told of every new reading, sixty a second, reads none of them
// through, and every change costs an event through the accessibility bridge. So while an
// assistive technology listens, a changed text goes out at once when none went out in the
// last quarter second, else with the next quarter second (the newest text only); while none
// listens, the widget's description follows every text at once, which costs nothing more
// than the text. Main thread only.

#include <QObject>
#include <QString>

class QTimer;
class QWidget;

namespace tonvista {

class AccessibleDescription final : public QObject {
    Q_OBJECT

public:
    // The shortest time between two descriptions told to a listening assistive technology.
    static constexpr int intervalMilliseconds = 250;

    // Whether an assistive technology listens now.
    using ListeningCheck = bool (*)();

    // Describes `widget` (its parent and owner). `listening` (tests) replaces asking Qt's
    // accessibility whether it is active.
    explicit AccessibleDescription(QWidget& widget, ListeningCheck listening = nullptr);

    // The widget's newest text; the widget's description shows it now or within the
    // interval (see above). The same text again changes nothing.
    void setText(const QString& text);

private:
    void deliverPending();

    QWidget& widget_;
    ListeningCheck listening_;
    QTimer* quiet_; // runs for one interval after each text told
    QString pending_;
    bool hasPending_ = false;
};

} // namespace tonvista
