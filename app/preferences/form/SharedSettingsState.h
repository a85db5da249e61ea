#pragma once
// What the settings window's tabs share: the text fields that keep their contents while tabs
// are switched (TextFieldStore), the conversion between picked colours and the stored colour
// record, the set of collapsed channel groups of the Audio tab (ChannelSettingsExpansion),
// the pending calibration-file import (ChannelCalFileImportState) and the clickable header of
// a channel group (CollapsibleGroupHeader). Main thread only; nothing here is stored in the
// settings store: it lasts as long as the process.

#include "bindings/ChannelColorDot.h"     // qColor: a stored colour shown as sRGB
#include "modules/rta/ColorPanelEditor.h" // rgbaColor: a picked colour as stored

#include <QAbstractButton>
#include <QLabel>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tonvista {

// The contents of two text fields, kept while tabs are switched and the settings window is
// closed and reopened; they start afresh at every launch.
class TextFieldStore final : public QObject {
    Q_OBJECT

public:
    // The one instance, made on first use.
    static TextFieldStore& shared();

    // The known level of the reference tone typed in the calibration controls, dB SPL; one
    // value serves every channel.
    static constexpr double defaultKnownSPL = 94.0;
    double knownSPL() const noexcept { return knownSPL_; }
    void setKnownSPL(double value);

    // The name typed for a new spectrogram colour preset on the Display tab.
    const QString& newSpectrogramPresetName() const noexcept { return newSpectrogramPresetName_; }
    void setNewSpectrogramPresetName(const QString& name);

    // Back to the values of a fresh launch (tests).
    void reset();

signals:
    void knownSPLChanged(double value);
    void newSpectrogramPresetNameChanged(const QString& name);

private:
    TextFieldStore() = default;

    double knownSPL_ = defaultKnownSPL;
    QString newSpectrogramPresetName_;
};

// Which channel groups of the Audio tab are collapsed. A group is expanded exactly when its
// channel's identifier (UUID::main for the main input) is not in the set, so every group
// starts expanded. Identifiers of removed channels may stay; they have no effect.
class ChannelSettingsExpansion final : public QObject {
    Q_OBJECT

public:
    // The one instance, made on first use and kept for the life of the process.
    static ChannelSettingsExpansion& shared();

    const QSet<QUuid>& collapsed() const noexcept { return collapsed_; }
    bool isExpanded(const QUuid& id) const { return !collapsed_.contains(id); }
    // Collapses an expanded group, expands a collapsed one.
    void toggle(const QUuid& id);

    // Every group expanded again (tests).
    void reset();

signals:
    void collapsedChanged();

private:
    ChannelSettingsExpansion() = default;

    QSet<QUuid> collapsed_;
};

// The channel whose microphone calibration file the user is choosing: set by a channel's
// "Load Cal File…" button, which opens the Audio tab's file importer; cleared again when the
// import completes or is cancelled. The Audio tab owns one for as long as it lives.
class ChannelCalFileImportState final : public QObject {
    Q_OBJECT

public:
    explicit ChannelCalFileImportState(QObject* parent = nullptr) : QObject(parent) { }

    const std::optional<QUuid>& channelID() const noexcept { return channelID_; }
    bool isPending() const noexcept { return channelID_.has_value(); }
    void setChannelID(std::optional<QUuid> id);

signals:
    void channelIDChanged();

private:
    std::optional<QUuid> channelID_;
};

// The clickable header of a channel group: a chevron (pointing down while expanded, right
// while collapsed), the group's title, a flexible space and a one-line summary of the group's
// source (an ElidedLabel shortened in the middle, "Built-in Mi…ne: Left", where it does not
// fit; the header does not ask for its room). The whole row is the button; a click calls onToggle. Its help text is "Collapse"
// while expanded and "Expand" while collapsed.
class CollapsibleGroupHeader final : public QAbstractButton {
    Q_OBJECT

public:
    // Takes `title` and `summary` as children.
    CollapsibleGroupHeader(
        bool isExpanded, std::function<void()> onToggle, QWidget* title, QWidget* summary, QWidget* parent = nullptr);

    bool isExpanded() const noexcept { return expanded_; }
    void setExpanded(bool expanded);

    QWidget* title() const noexcept { return title_; }
    QWidget* summary() const noexcept { return summary_; }
    // The chevron's frame, in the header's coordinates.
    QRect chevronRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The chevron's side and the gap between the row's parts, points.
    static constexpr int chevronFrameWidth = 12;
    static constexpr int spacing = 6;
    // The room between the summary's right end and the focus ring drawn around the header.
    static constexpr int focusRingInset = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool expanded_;
    std::function<void()> onToggle_;
    QWidget* title_;
    QWidget* summary_;
};

} // namespace tonvista
