#pragma once
// The help window's selection: the title of the topic shown, or none. A window starts at
// the first topic; nothing stores the selection.

#include <QObject>
#include <QString>

#include <optional>

namespace tonvista {

class HelpNavigation final : public QObject {
    Q_OBJECT

public:
    explicit HelpNavigation(QObject* parent = nullptr);

    const std::optional<QString>& selection() const noexcept { return selection_; }
    // Sends selectionChanged() when the selection differs.
    void setSelection(std::optional<QString> title);

signals:
    void selectionChanged();

private:
    std::optional<QString> selection_;
};

} // namespace tonvista
