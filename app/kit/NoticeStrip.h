#pragma once
// A strip of notices across a window: one line each (wrapped when long), a warning sign, the
// text with an optional detail in smaller type below it, an optional action button and a
// close button. Notices are held by key, so that each part of the application
// sets, replaces and takes back its own notice without knowing the others; they are shown in
// the order their keys first came. The strip is hidden while it holds none.
//
// Closing a notice removes it and sends dismissed(key); whether it may come back is for its
// owner to decide (the strip shows whatever it is given).

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tonvista {

class NoticeStrip final : public QWidget {
    Q_OBJECT

public:
    explicit NoticeStrip(QWidget* parent = nullptr);

    // A button beside a notice's text, and what it does.
    struct Action {
        QString label;
        std::function<void()> run;
    };

    // Shows `text` under `key` (replacing that key's text in place), or removes the key's
    // notice for none. A notice with `action` shows its button (kept when the text is
    // replaced; the action given with the notice's first text is the one it runs).
    void setNotice(const QString& key, const std::optional<QString>& text, std::optional<Action> action = std::nullopt);
    std::optional<QString> notice(const QString& key) const;
    // The smaller line under a key's notice (none hides it); nothing while the key has no notice.
    void setDetail(const QString& key, const std::optional<QString>& detail);
    std::optional<QString> detail(const QString& key) const;
    // The texts shown, top to bottom.
    QStringList texts() const;
    // The close button of a key's notice (tests).
    QAbstractButton* closeButton(const QString& key) const;
    // The action button of a key's notice; none without one.
    QAbstractButton* actionButton(const QString& key) const;

signals:
    void dismissed(const QString& key);

private:
    struct Row {
        QString key;
        QWidget* widget = nullptr;
        QLabel* label = nullptr;
        QLabel* detail = nullptr;
        QAbstractButton* close = nullptr;
        QAbstractButton* action = nullptr;
    };
    const Row* row(const QString& key) const;
    void remove(const QString& key);

    QVBoxLayout* column_;
    std::vector<Row> rows_;
};

} // namespace tonvista
