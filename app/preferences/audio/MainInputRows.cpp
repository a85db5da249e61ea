/*
 * Builds the main input's source rows and carries data two ways between them and the engine. A
 * pick travels from a picker's signal into one main-input setting, and the handlers here do not
 * call refresh() themselves. In the other direction refresh() reads the settings, the device list
 * and the input count, and pushes them into the pickers, which stay silent meanwhile, so mirroring
 * cannot write a setting back.
 */
#include "preferences/audio/MainInputRows.h"

#include "engine/Identifiers.h"
#include "engine/MeterEngine.h"
#include "preferences/audio/SourcePickers.h"
#include "preferences/form/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tonvista {

// inputs_ has to be initialized before input_, inputCaption_ and stereo_, which take it as their
// parent; the member order in the class guarantees this, so keep it when adding rows.
MainInputRows::MainInputRows(
    const MeterEngine& engine, EngineSettings& settings, InputGainTracker& gains, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , settings_(settings)
    , gains_(gains)
    , device_(new DeviceSourcePicker(this))
    , refresh_(new QPushButton(QStringLiteral("Refresh Devices"), this))
    , inputs_(new QWidget(this))
    , input_(new InputChannelPicker(inputs_))
    , inputCaption_(makeCaption(
          QStringLiteral("Which input on this device your mic (or the feed you want to measure) is on."), inputs_))
    , stereo_(new StereoPairRows(inputs_))
    , note_(new SystemOutputNote(engine, this))
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(device_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(refresh_);
    buttonRow->addStretch(1);
    v->addLayout(buttonRow);
    auto* iv = new QVBoxLayout(inputs_);
    iv->setContentsMargins(0, 0, 0, 0);
    iv->setSpacing(6);
    iv->addWidget(input_);
    iv->addWidget(inputCaption_);
    iv->addWidget(stereo_);
    v->addWidget(inputs_);
    v->addWidget(note_);

    connect(device_, &DeviceSourcePicker::picked, this,
        [this](const std::optional<std::string>& uid) { settings_.selectedDeviceUID.set(uid); });
    connect(refresh_, &QPushButton::clicked, this, [this] { gains_.refreshDevices(); });
    connect(
        input_, &InputChannelPicker::picked, this, [this](int index) { settings_.selectedChannelIndex.set(index); });
    connect(stereo_, &StereoPairRows::stereoToggled, this, [this](bool on) { settings_.mainInputIsStereo.set(on); });
    connect(stereo_, &StereoPairRows::rightPicked, this,
        [this](int index) { settings_.mainInputRightChannelIndex.set(index); });
    refresh();
}

void MainInputRows::refresh()
{
    const auto& s = engine_.settings();
    const auto uid = s.selectedDeviceUID();
    const int count = gains_.channelCount(uid);
    device_->setState(engine_.gains().availableDevices(), uid);
    // A device with one input leaves nothing to choose, so the whole group is hidden and its
    // pickers keep their last contents until a count of 2 or more returns.
    inputs_->setVisible(count >= 2);
    if (count >= 2) {
        // This must run before the caption line, since setState() decides whether the picker is
        // hidden.
        input_->setState(uid, count, s.selectedChannelIndex(), s.mainInputIsStereo());
        // The caption tells about the input picker, and goes with it.
        inputCaption_->setVisible(!input_->isHidden());
        stereo_->setState(uid, count, s.mainInputIsStereo(), s.mainInputRightChannelIndex());
    }
    // An empty uid (the default input) compares unequal here, so the note stays hidden for it.
    note_->setVisible(uid == systemOutputUID);
}

} // namespace tonvista
