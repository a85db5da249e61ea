#pragma once
// The "Audio" tab of the settings window: one scrolling form of grouped sections, in order:
// the restart notice (while a running channel's source changed), the main input's group
// (its header, source rows and, while expanded, its Signal, Input Gain, calibration,
// Display, Ring-Out and Channel Window sections), one group per extra channel (disabled
// ones too), and "Add Channel" with its caption. It owns the one calibration-file import
// state that every channel's "Load Cal File…" sets: the importer opens for that channel
// and the chosen file goes to the channel that asked.
//
// Groups are kept in place, keyed by channel identifier, while the engine republishes; a
// channel that leaves the list takes its group with it. The file chooser and the window
// opener are injectable, so that tests run no modal dialog. Main thread only.

#include "kit/OpenWindowAction.h"

#include <QIcon>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tonvista {

class ChannelCalFileImportState;
class ChannelDisplaySection;
class ChannelRingOutSection;
class ChannelSection;
class ChannelSignalSection;
class ChannelWindowLayoutSection;
class CollapsibleGroupHeader;
class ChannelColorDot;
class FormSection;
class MainInputRows;
class MeterEngine;
class ElidedLabel;

// The tab's symbol, "waveform.circle": a circle around a short waveform.
QIcon waveformCircleIcon(const QColor& color);

class AudioSettingsView final : public QWidget {
    Q_OBJECT

public:
    // What the file chooser answered: a file, a failure with its description, or neither
    // (cancelled).
    struct CalFileChoice {
        std::optional<QString> path;
        std::optional<QString> failure;
    };
    struct Hooks {
        std::function<CalFileChoice(QWidget* parent)> chooseCalFile;
        OpenWindowAction openWindow;
    };
    // The desktop's file dialog (not the platform's native one) and `openWindow`.
    static Hooks standardHooks(OpenWindowAction openWindow);

    AudioSettingsView(MeterEngine& engine, OpenWindowAction openWindow, QWidget* parent = nullptr);
    AudioSettingsView(MeterEngine& engine, Hooks hooks, QWidget* parent = nullptr);
    ~AudioSettingsView() override;

    // Mirrors the engine into every group; adds and removes groups as channels come and go.
    void refresh();

    ChannelCalFileImportState& calFileImport() const noexcept { return *calFileImport_; }
    QScrollArea* scrollArea() const noexcept { return scroll_; }
    FormSection* restartNotice() const noexcept { return restartNotice_; }
    QPushButton* restartButton() const noexcept { return restartButton_; }
    CollapsibleGroupHeader* mainHeader() const noexcept { return mainHeader_; }
    ElidedLabel* mainSummary() const noexcept { return mainSummary_; }
    ChannelColorDot* mainDot() const noexcept { return mainDot_; }
    MainInputRows* mainInputRows() const noexcept { return mainRows_; }
    QWidget* mainBody() const noexcept { return mainBody_; }
    ChannelSignalSection* mainSignalSection() const noexcept { return mainSignal_; }
    ChannelDisplaySection* mainDisplaySection() const noexcept { return mainDisplay_; }
    ChannelRingOutSection* mainRingOutSection() const noexcept { return mainRingOut_; }
    ChannelWindowLayoutSection* mainWindowSection() const noexcept { return mainWindow_; }
    QWidget* mainInputGainPart() const noexcept { return mainGain_; }
    QWidget* mainCalibrationPart() const noexcept { return mainCalibration_; }
    // The extra channels' groups in list order.
    QList<ChannelSection*> channelSections() const;
    ChannelSection* channelSection(const QUuid& id) const;
    QPushButton* addChannelButton() const noexcept { return addButton_; }
    // The top-level items of the form, top to bottom (notice, main input, channels, add).
    QList<QWidget*> formItems() const;

    // Runs the importer for the pending channel now (it otherwise opens from the event loop
    // once a channel asks).
    void presentCalFileImporter();

private:
    void scheduleImporter();
    // Pickers and sliders never turn with the wheel, focused or not: the wheel scrolls the form.
    void guardWheel(QWidget& root);

    MeterEngine& engine_;
    Hooks hooks_;
    ChannelCalFileImportState* calFileImport_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* form_;
    FormSection* restartNotice_;
    QPushButton* restartButton_;
    QWidget* mainGroup_;
    CollapsibleGroupHeader* mainHeader_;
    ChannelColorDot* mainDot_;
    ElidedLabel* mainSummary_;
    MainInputRows* mainRows_;
    QWidget* mainBody_;
    ChannelSignalSection* mainSignal_;
    QWidget* mainGain_;
    QWidget* mainCalibration_;
    ChannelDisplaySection* mainDisplay_;
    ChannelRingOutSection* mainRingOut_;
    ChannelWindowLayoutSection* mainWindow_;
    FormSection* addSection_;
    QPushButton* addButton_;
    std::map<QUuid, ChannelSection*> sections_;
    bool importerScheduled_ = false;
    bool importerOpen_ = false;
};

} // namespace tonvista
