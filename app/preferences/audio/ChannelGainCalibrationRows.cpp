/*
 * Builds the gain and calibration controls of one extra channel and binds them to the engine. Each
 * of the two widgets stores a channel identifier and a copy of that channel's record, which
 * refresh() renews from the engine's list whenever a connected signal fires. Edits go the other
 * way, to the gain tracker, the engine or the shared known level, and the controls then show what
 * those report. The rows never load a calibration file themselves; they only mark their channel in
 * the shared import state.
 */
#include "preferences/audio/ChannelGainCalibrationRows.h"

#include "kit/Theme.h"

#include "engine/MeterEngine.h"
#include "preferences/audio/GainCalibrationText.h"
#include "preferences/audio/InputLevelMeterView.h"
#include "preferences/form/SettingsForm.h"
#include "preferences/form/SharedSettingsState.h"
#include "preferences/form/SteppedSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

constexpr int valueBoxWidth = 64;

// The fixed width keeps the slider beside it from changing length as the number gains or loses
// digits.
QLabel* valueBox(QWidget* parent)
{
    auto* label = makeLabel(QString(), parent);
    label->setFixedWidth(valueBoxWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// Returns a copy, so the caller's record stays valid when the engine changes its list afterwards,
// for instance in response to the edit being made with it.
std::optional<ChannelConfig> currentChannelConfig(const MeterEngine& engine, const QUuid& channel)
{
    const auto& list = engine.settings().extraChannels();
    const auto it
        = std::find_if(list.begin(), list.end(), [&channel](const ChannelConfig& c) { return c.id == channel; });
    if (it == list.end())
        return std::nullopt;
    return *it;
}

// This and the two functions below let callers that know only AudioTabParts.h create the widgets
// without seeing their classes.
QWidget* makeChannelInputGainRows(
    const MeterEngine& engine, InputGainTracker& gains, const QUuid& channel, QWidget* parent)
{
    return new ChannelInputGainRows(engine, gains, channel, parent);
}

QWidget* makeChannelCalibrationRows(
    MeterEngine& engine, const QUuid& channel, ChannelCalFileImportState& calFileImport, QWidget* parent)
{
    return new ChannelCalibrationRows(engine, channel, calFileImport, parent);
}

QWidget* makeInputLevelMeter(const MeterEngine& engine, const QUuid& channel, QWidget* parent)
{
    return new InputLevelMeterView(engine, channel, parent);
}

// ---- Input gain rows

ChannelInputGainRows::ChannelInputGainRows(
    const MeterEngine& engine, InputGainTracker& gains, const QUuid& channel, QWidget* parent)
    : QWidget(parent), engine_(engine), gains_(gains), channel_(channel)
{
    // The identifier is set first so that config_ names the right channel even if the engine has
    // no record of it. Otherwise the lookups in refresh() would run with a default identifier.
    config_.id = channel;
    if (auto current = currentChannelConfig(engine_, channel_))
        config_ = std::move(*current);

    QVBoxLayout* rows = rowsLayout(*this);
    gainRow_ = new QWidget(this);
    QHBoxLayout* row = rowLayout(gainRow_);
    row->addWidget(makeLabel(QStringLiteral("Input gain"), gainRow_));
    slider_ = new SteppedSlider(gainRow_);
    row->addWidget(slider_, 1);
    value_ = valueBox(gainRow_);
    row->addWidget(value_);
    maxButton_ = makeButton(QStringLiteral("Max"), gainRow_);
    row->addWidget(maxButton_);
    rows->addWidget(gainRow_);
    sharedNote_
        = makeColoredCaption(QStringLiteral("This device has one input gain for all its inputs, so this also changes "
                                            "the other channels on it. SPL compensation follows on every calibrated "
                                            "channel."),
            Theme::systemOrange(), this);
    rows->addWidget(sharedNote_);
    meter_ = new InputLevelMeterView(engine_, channel_, this);
    rows->addWidget(meter_);

    // The record is looked up again for each edit instead of using config_, which may be the last
    // record of a channel that is already gone.
    connect(slider_, &SteppedSlider::valueEdited, this, [this](double dB) {
        if (!std::isfinite(dB))
            return;
        // A channel that has left the engine's list is not edited.
        if (const auto current = currentChannelConfig(engine_, channel_))
            gains_.setInputGain(dB, *current);
        refresh(); // a refused change shows the known gain again
    });
    connect(maxButton_, &QPushButton::clicked, this, [this] {
        const auto current = currentChannelConfig(engine_, channel_);
        if (!current)
            return;
        // The top of the range is read at the moment of the click. A channel without a
        // controllable gain yields no value, and nothing is set.
        if (const auto gain = engine_.gains().inputGain(*current))
            gains_.setInputGain(gain->maxDB, *current);
    });

    connect(&engine_.settings(), &EngineSettings::changed, this, &ChannelInputGainRows::refresh);
    connect(&engine_.gains(), &InputGainTracker::changed, this, &ChannelInputGainRows::refresh);
    refresh();
}

// When the channel is no longer listed, config_ keeps its previous value and the rest of the
// method works from that.
void ChannelInputGainRows::refresh()
{
    if (auto current = currentChannelConfig(engine_, channel_))
        config_ = std::move(*current);
    const auto gain = engine_.gains().inputGain(config_);
    gainRow_->setVisible(gain.has_value());
    bool shared = false;
    if (gain) {
        const GainSliderRange range = gainSliderRange(*gain);
        // The range comes before the value, so that the value is placed on the scale of the device
        // in use now. It is set on each refresh because the channel can move to a device with
        // another range.
        slider_->setRange(range.minimum, range.maximum, gainSliderStepDB);
        slider_->showValue(gain->currentDB);
        value_->setText(formatDecibels(gain->currentDB));
        showEnabled(*maxButton_, maxGainButtonEnabled(*gain));
        // A shared gain alone is not enough for the warning: with a channel count of 1 on the
        // device there is no other channel to affect, and the note stays hidden. Without a gain,
        // shared keeps its initial false, so the note disappears along with the row.
        shared = gain->isShared && gains_.channelCount(config_.deviceUID) >= 2;
    }
    sharedNote_->setVisible(shared);
    // The meter depends on the channel being enabled, not on the gain, so a device without
    // adjustable gain still shows its level.
    meter_->setVisible(config_.isEnabled);
}

// ---- Calibration rows

ChannelCalibrationRows::ChannelCalibrationRows(
    MeterEngine& engine, const QUuid& channel, ChannelCalFileImportState& calFileImport, QWidget* parent)
    : QWidget(parent), engine_(engine), channel_(channel), calFileImport_(calFileImport)
{
    config_.id = channel;
    if (auto current = currentChannelConfig(engine_, channel_))
        config_ = std::move(*current);

    QVBoxLayout* rows = rowsLayout(*this);
    status_ = makeLabel(QString(), nullptr);
    rows->addWidget(makeLabelledRow(QStringLiteral("Calibration"), status_, this));
    setAsideNote_ = makeCaption(QString(), this);
    setTextColor(*setAsideNote_, Theme::systemOrange());
    rows->addWidget(setAsideNote_);

    auto* known = new QWidget(this);
    QHBoxLayout* row = rowLayout(known);
    row->addWidget(makeLabel(QStringLiteral("Known SPL"), known));
    knownSlider_ = new SteppedSlider(known);
    // Set once, as the limits are constants, unlike the gain slider's range, which follows the
    // device.
    knownSlider_->setRange(knownSPLMinimum, knownSPLMaximum, splSliderStepDB);
    row->addWidget(knownSlider_, 1);
    knownValue_ = valueBox(known);
    row->addWidget(knownValue_);
    calibrate_ = makeButton(QStringLiteral("Calibrate"), known);
    row->addWidget(calibrate_);
    rows->addWidget(known);

    auto* buttons = new QWidget(this);
    QHBoxLayout* buttonRow = rowLayout(buttons);
    load_ = makeButton(QStringLiteral("Load Cal File\u2026"), buttons);
    remove_ = makeButton(QStringLiteral("Remove Cal File"), buttons, true);
    clear_ = makeButton(QStringLiteral("Clear Reference"), buttons, true);
    buttonRow->addWidget(load_);
    buttonRow->addWidget(remove_);
    buttonRow->addWidget(clear_);
    buttonRow->addStretch(1);
    rows->addWidget(buttons);
    rows->addWidget(makeCaption(channelCalibrationCaption(), this));

    // The value goes to the store that all channels share. Its knownSPLChanged signal then updates
    // the slider and the number here and in the other channels' rows.
    connect(knownSlider_, &SteppedSlider::valueEdited, this, [](double value) {
        if (std::isfinite(value))
            TextFieldStore::shared().setKnownSPL(value);
    });
    connect(calibrate_, &QPushButton::clicked, this,
        [this] { engine_.calibrateReference(TextFieldStore::shared().knownSPL(), channel_); });
    // Only marks this channel as the one asking. AudioSettingsView listens for that change, opens
    // the chooser and passes the file to the engine.
    connect(load_, &QPushButton::clicked, this, [this] { calFileImport_.setChannelID(channel_); });
    connect(remove_, &QPushButton::clicked, this, [this] { engine_.clearMicCalFile(channel_); });
    connect(clear_, &QPushButton::clicked, this, [this] { engine_.clearReferenceCalibration(channel_); });

    // Three sources feed refresh(): the settings hold the channel's record, the measurement
    // decides whether Calibrate is enabled, and the store holds the known level.
    connect(&engine_.settings(), &EngineSettings::changed, this, &ChannelCalibrationRows::refresh);
    connect(&engine_.measurement(), &Measurement::changed, this, &ChannelCalibrationRows::refresh);
    connect(&TextFieldStore::shared(), &TextFieldStore::knownSPLChanged, this, &ChannelCalibrationRows::refresh);
    refresh();
}

void ChannelCalibrationRows::refresh()
{
    if (auto current = currentChannelConfig(engine_, channel_))
        config_ = std::move(*current);
    const CalibrationStatus status = channelCalibrationStatus(config_.calibration);
    status_->setText(status.text);
    setTextColor(*status_, status.good ? Theme::systemGreen() : Theme::systemOrange());
    // The status text and the buttons come from the stored record, but the set-aside note comes
    // from the engine's live channel information. That can be null, and then the note is hidden.
    const ChannelInfo* info = engine_.channels().findChannelInfo(channel_);
    const bool setAside = info && info->calibrationSetAside;
    setAsideNote_->setVisible(setAside);
    if (setAside) {
        // The second argument tells the text whether the channel still has a calibration from some
        // source while the other one is set aside.
        setAsideNote_->setText(calibrationSetAsideText(
            *info->calibrationSetAside, info->calibration.calibrationSource() != sonacore::CalibrationSource::none));
    }

    const double known = TextFieldStore::shared().knownSPL();
    knownSlider_->showValue(known);
    knownValue_->setText(formatDecibels(known));
    // As for the main input: a paused channel's meters hold what came before the pause.
    showEnabled(*calibrate_, engine_.measurement().isRunning() && !engine_.measurement().isPaused());

    // Load and Remove share one place, and exactly one of them shows. Clear depends on the
    // reference alone: a channel with a reference but no file shows Load and Clear, and one
    // without any calibration record shows just Load.
    const bool hasFile = config_.calibration && config_.calibration->micCalFile;
    load_->setVisible(!hasFile);
    remove_->setVisible(hasFile);
    clear_->setVisible(config_.calibration && config_.calibration->reference);
}

} // namespace tonvista
