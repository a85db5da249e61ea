#pragma once
// A short note laid over the middle of a graph's top edge, such as the overlays it cannot draw: one
// line per note in the caption font, on a plate of the panel's background, inset from the
// graph's top edge and kept within its width; hidden while there is no note. The pointer passes
// through it to the graph. Main thread only.

#include <QLabel>
#include <QStringList>

namespace tonvista {

class GraphNote final : public QLabel {
    Q_OBJECT

public:
    // A child of `graph`, following its size.
    explicit GraphNote(QWidget& graph);

    // Shows the notes (none hides it); unchanged notes change nothing.
    void setNotes(const QStringList& notes);
    const QStringList& notes() const noexcept { return notes_; }

    // Where the note lies in a graph of `size` for a note of `hint` size.
    static QRect placement(QSize size, QSize hint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QStringList notes_;
};

} // namespace tonvista
