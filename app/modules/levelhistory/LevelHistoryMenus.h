#pragma once
// The three small views in the level-history panel's header:
//   LevelHistoryChannelMenu    which channel the module shows: a chosen channel, or
//                              whichever channel the SPL meter shows ("Follow SPL Meter");
//                              absent while fewer than two channels are active.
//   LevelHistoryOverlayMenu    which other channels' histories are drawn over the graph;
//                              absent when no other channel is active.
//   LevelHistoryExtremesSummary  the session's maximum and minimum of the shown channel,
//                              each with its time (in the short form for a narrow toolbar,
//                              the time in the tooltip); clicking one shows that moment.
// The menus read the engine's settings afresh when they open or a setting changes, and
// change them only through those settings, which store themselves. Main thread only.

#include "bindings/ChannelMenus.h"
#include "sonacore/Metrics/LevelHistoryExtreme.h"
#include <QAbstractButton>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <string>

class QMenu;

namespace tonvista {

class BorderlessMenuButton;
class LevelHistoryViewport;
class MeterEngine;

class LevelHistoryChannelMenu final : public QWidget {
    Q_OBJECT

public:
    explicit LevelHistoryChannelMenu(MeterEngine& engine, QWidget* parent = nullptr);

    void refresh();
    BorderlessMenuButton* button() const noexcept { return button_; }
    QMenu* menu() const noexcept { return menu_; }

private:
    void fillMenu();

    MeterEngine& engine_;
    BorderlessMenuButton* button_;
    QMenu* menu_;
};

class LevelHistoryOverlayMenu final : public ChannelOverlayMenu {
    Q_OBJECT

public:
    LevelHistoryOverlayMenu(MeterEngine& engine, const QUuid& baseChannelID, QWidget* parent = nullptr);

protected:
    // A history in another unit than the shown channel's is not drawn over it.
    std::optional<QString> otherUnit(const QUuid& candidate) const override;
    QString drawHint(const QUuid& candidate) const override;

private:
    const MeterEngine& engine_;
};

// One item of the summary: a small title ("MAX", "MIN") and its value, as a flat button.
class LevelHistoryExtremeItem final : public QAbstractButton {
    Q_OBJECT

public:
    LevelHistoryExtremeItem(const QString& title, QWidget* parent = nullptr);

    const QString& title() const noexcept { return title_; }
    const QString& valueText() const noexcept { return value_; }
    void setValueText(const QString& value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString value_;
};

class LevelHistoryExtremesSummary final : public QWidget {
    Q_OBJECT

public:
    // The full form reads "MAX 97.3 dB @ 12:04"; the short one "MAX 97.3 dB", with the time
    // in the item's tooltip.
    enum class Form { full, short_ };
    LevelHistoryExtremesSummary(
        const MeterEngine& engine, LevelHistoryViewport& viewport, QWidget* parent = nullptr, Form form = Form::full);

    void setChannelID(const QUuid& id);
    const QUuid& channelID() const noexcept { return channelID_; }
    // Reads the channel's extremes again (on every change of its live data).
    void refresh();

    LevelHistoryExtremeItem* maxItem() const noexcept { return max_; }
    LevelHistoryExtremeItem* minItem() const noexcept { return min_; }

    // Moves the graph to `elapsed`: up to a minute of history centred on it, never more
    // than the window shows now.
    void showMoment(double elapsed);

private:
    const MeterEngine& engine_;
    LevelHistoryViewport& viewport_;
    Form form_;
    QUuid channelID_;
    LevelHistoryExtremeItem* max_;
    LevelHistoryExtremeItem* min_;
    struct Shown {
        std::optional<sonacore::LevelHistoryExtreme> max;
        std::optional<sonacore::LevelHistoryExtreme> min;
        double offsetDB = 0.0;
        std::string unit;
        double floorDB = 0.0;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown_; // what the items show (a click shows its moment)
};

} // namespace tonvista
