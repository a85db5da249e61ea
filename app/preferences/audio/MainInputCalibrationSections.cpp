/*
 * Builds one of two widget groups for the main input, its gain or its calibration, and keeps it in
 * step with the engine. The part given at construction decides which group is built, and refresh
 * must follow the same choice, because the other group's widgets are not created. An edit goes to
 * the engine or to the shared text field store, refresh is connected to their change signals, and
 * it fills the rows from their state, not from what the widgets held. Row choices and most wording
 * come from the pure functions in GainCalibrationText.
 */
#include "preferences/audio/MainInputCalibrationSections.h"

#include "engine/Identifiers.h"
#include "engine/MeterEngine.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "preferences/audio/InputLevelMeterView.h"
#include "preferences/form/SettingsForm.h"
#include "preferences/form/SharedSettingsState.h"
#include "preferences/form/SteppedSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tonvista {

namespace {

constexpr int valueBoxWidth = 70;

const char* gainErrorMessage = "Couldn't set input gain \u2014 this device may not support it in software.";
const char* volumeErrorMessage = "Couldn't set input volume \u2014 this device may not support it in software.";

// The fixed width keeps the slider beside it from changing length when the text grows, say from
// "-3.0 dB" to "-12.0 dB".
QLabel* valueBox(QWidget* parent)
{
    auto* label = makeLabel(QString(), parent);
    label->setFixedWidth(valueBoxWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// The returned widget belongs to its Qt parent. With a null parent the caller owns it until it is
// placed in a layout or under another widget.
QWidget* makeMainInputCalibrationSections(
    MeterEngine& engine, ChannelCalFileImportState& calFileImport, MainInputCalibrationPart part, QWidget* parent)
{
    return new MainInputCalibrationSections(engine, calFileImport, part, parent);
}

MainInputCalibrationSections::MainInputCalibrationSections(
    MeterEngine& engine, ChannelCalFileImportState& calFileImport, Part part, QWidget* parent)
    : QWidget(parent), engine_(engine), calFileImport_(calFileImport), part_(part)
{
    // Building comes before the connections and the first refresh, because refresh writes to the
    // widgets made here.
    if (part_ == Part::inputGain)
        buildInputGain();
    else
        buildCalibration();

    // The same four signals are connected for both parts, so a refresh can run for a change its
    // part does not show; it has to be repeatable without side effects on the engine. The known
    // SPL is kept in a shared store, so its signal also brings in changes made outside this
    // widget.
    connect(&engine_.settings(), &EngineSettings::changed, this, &MainInputCalibrationSections::refresh);
    connect(&engine_.gains(), &InputGainTracker::changed, this, &MainInputCalibrationSections::refresh);
    connect(&engine_.measurement(), &Measurement::changed, this, &MainInputCalibrationSections::refresh);
    connect(&TextFieldStore::shared(), &TextFieldStore::knownSPLChanged, this, &MainInputCalibrationSections::refresh);
    refresh();
}

bool MainInputCalibrationSections::isDigital() const
{
    // The system output is recognised by its identifier and treated like a digital feed. The
    // result hides the gain caption in one part and the whole widget in the other.
    return engine_.settings().mainInputIsDigital() || engine_.settings().selectedDeviceUID() == systemOutputUID;
}

// ---- Input Gain

void MainInputCalibrationSections::buildInputGain()
{
    // The rows for all three gain cases are created once, and refreshInputGain picks the one to
    // show, so a change of device needs no rebuilding.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(6);
    QVBoxLayout* rows = addFormSection(*page, QStringLiteral("Input Gain"), this);
    // The section's rows live in this box, so it serves as the parent of the widgets added to
    // them.
    QWidget* box = rows->parentWidget();

    // A reported gain: slider, value, "Max".
    gain_.gainRow = new QWidget(box);
    {
        QHBoxLayout* row = rowLayout(gain_.gainRow);
        row->addWidget(makeLabel(QStringLiteral("Input gain"), gain_.gainRow));
        gain_.gainSlider = new SteppedSlider(gain_.gainRow);
        row->addWidget(gain_.gainSlider, 1);
        gain_.gainValue = valueBox(gain_.gainRow);
        row->addWidget(gain_.gainValue);
        gain_.maxButton = makeButton(QStringLiteral("Max"), gain_.gainRow);
        row->addWidget(gain_.maxButton);
        // User edits arrive through valueEdited, while refreshInputGain moves the slider with
        // showValue. Feeding shown values back into setGainDB would make each refresh write to the
        // device.
        connect(gain_.gainSlider, &SteppedSlider::valueEdited, this, &MainInputCalibrationSections::setGainDB);
        // "Max" sets the volume scalar to 1.0 and does not send maxDB, so it shares its handler,
        // and its error message, with "Set to Maximum".
        connect(gain_.maxButton, &QPushButton::clicked, this, &MainInputCalibrationSections::setVolumeToMaximum);
    }
    rows->addWidget(gain_.gainRow);
    gain_.sharedNote
        = makeColoredCaption(QStringLiteral("This device has one input gain for all its inputs, so this also "
                                            "changes the other channels on it. SPL compensation follows on every "
                                            "calibrated channel."),
            Theme::systemOrange(), box);
    rows->addWidget(gain_.sharedNote);

    // A volume without a decibel scale.
    gain_.volumeRow = new QWidget(box);
    {
        QHBoxLayout* row = rowLayout(gain_.volumeRow);
        gain_.volumeLabel = makeLabel(QStringLiteral("Current volume"), gain_.volumeRow);
        row->addWidget(gain_.volumeLabel);
        row->addSpacing(12);
        gain_.volumeValue = makeLabel(QString(), gain_.volumeRow);
        row->addWidget(gain_.volumeValue);
        row->addStretch(1);
        gain_.setToMaximum = makeButton(QStringLiteral("Set to Maximum"), gain_.volumeRow);
        row->addWidget(gain_.setToMaximum);
        connect(gain_.setToMaximum, &QPushButton::clicked, this, &MainInputCalibrationSections::setVolumeToMaximum);
    }
    rows->addWidget(gain_.volumeRow);

    // Nothing to set.
    auto* notAdjustable = makeLabel(notAdjustableText(), nullptr);
    setTextColor(*notAdjustable, Theme::axisText());
    gain_.notAdjustableRow = makeLabelledRow(QStringLiteral("Current volume"), notAdjustable, box);
    rows->addWidget(gain_.notAdjustableRow);

    // What the calibration adds for the gain.
    gain_.compensationValue = makeLabel(QString(), nullptr);
    QLabel* compensationLabel = nullptr;
    // The last argument hands back the row's own label, so that label and value can be given the
    // same colour.
    gain_.compensationRow
        = makeLabelledRow(QStringLiteral("SPL compensation"), gain_.compensationValue, box, &compensationLabel);
    setTextColor(*compensationLabel, Theme::systemGreen());
    setTextColor(*gain_.compensationValue, Theme::systemGreen());
    rows->addWidget(gain_.compensationRow);
    gain_.recalibrateNote = makeColoredCaption(recalibrateNoteText(), Theme::systemOrange(), box);
    rows->addWidget(gain_.recalibrateNote);

    // The meter has its own connections to the live data and the measurement, so refreshInputGain
    // leaves it alone.
    gain_.levelMeter = new InputLevelMeterView(engine_, UUID::main, box);
    rows->addWidget(gain_.levelMeter);
    gain_.caption = makeCaption(inputGainCaption(), box);
    rows->addWidget(gain_.caption);
}

void MainInputCalibrationSections::refreshInputGain()
{
    InputGainTracker& gains = engine_.gains();
    const auto& gain = gains.currentInputGain();
    const auto volume = gains.currentInputVolumeScalar();
    // This choice also tells which of the two optionals may be dereferenced below: the gain for
    // reportedGain, the volume for volumeOnly.
    const MainGainCase gainCase = mainGainCase(gain, volume);

    gain_.gainRow->setVisible(gainCase == MainGainCase::reportedGain);
    // Stays false in the other two cases, so the note about a shared gain disappears together with
    // the gain row.
    bool shared = false;
    if (gainCase == MainGainCase::reportedGain) {
        const GainSliderRange range = gainSliderRange(*gain);
        // The range goes in before the value, so that the value is placed on the present device's
        // scale and not on that of the one shown before.
        gain_.gainSlider->setRange(range.minimum, range.maximum, gainSliderStepDB);
        gain_.gainSlider->showValue(gain->currentDB);
        // The text shows the reported gain to a tenth, even where it falls between the slider's 1
        // dB steps.
        gain_.gainValue->setText(formatDecibels(gain->currentDB));
        showEnabled(*gain_.maxButton, maxGainButtonEnabled(*gain));
        // A shared gain is worth a note only if another channel uses the device too, hence the
        // count of at least two.
        shared = gain->isShared && gains.channelCount(engine_.settings().selectedDeviceUID()) >= 2;
    }
    gain_.sharedNote->setVisible(shared);

    gain_.volumeRow->setVisible(gainCase == MainGainCase::volumeOnly);
    if (gainCase == MainGainCase::volumeOnly) {
        // Both dereferences hold because mainGainCase returns volumeOnly only for a volume that
        // volumePercent can convert.
        const int percent = *volumePercent(*volume);
        const QColor color = volumePercentIsFull(percent) ? Theme::systemGreen() : Theme::systemOrange();
        gain_.volumeValue->setText(volumeRowText(percent));
        setTextColor(*gain_.volumeLabel, color);
        setTextColor(*gain_.volumeValue, color);
        // The button appears exactly when the row is orange: 98 % is orange with the button, 99 %
        // is green without it.
        gain_.setToMaximum->setVisible(offersSetToMaximum(percent));
    }
    gain_.notAdjustableRow->setVisible(gainCase == MainGainCase::notAdjustable);

    // The stored calibration against the device's gain now.
    sonacore::CalibrationProfile stored = engine_.settings().calibration();
    stored.inputGain = gains.currentInputGain();
    CompensationRow compensation = CompensationRow::none;
    // Without a gain in dB there is nothing to compare the calibration with, so both the
    // compensation row and the note stay hidden.
    if (gainCase == MainGainCase::reportedGain)
        compensation = compensationRow(engine_.channels().mainChannelInfo().calibration, stored);
    gain_.compensationRow->setVisible(compensation == CompensationRow::compensation);
    // The amount is taken from the same profile that compensationRow judged, so the number shown
    // is the one that passed its threshold.
    if (compensation == CompensationRow::compensation)
        gain_.compensationValue->setText(formatSignedDecibels(stored.inputGainCompensationDB()));
    gain_.recalibrateNote->setVisible(compensation == CompensationRow::recalibrateNote);

    gain_.caption->setVisible(!isDigital());
}

void MainInputCalibrationSections::setGainDB(double dB)
{
    // A value that is not finite is dropped before it can reach the device.
    if (!std::isfinite(dB))
        return;
    InputGainTracker& gains = engine_.gains();
    // Looked up for each edit and not remembered, since the active device can change while the
    // widget lives. Without one the edit is ignored and no error is shown.
    const auto device = gains.activeDeviceID();
    if (!device)
        return;
    // A failed call leaves the user's slider position without a matching gain, so this path
    // reports the error and redraws from the tracker's state.
    if (!gains.setDeviceInputGainDB(dB, *device, gains.mainGainChannels())) {
        engine_.status().setErrorMessage(std::string(gainErrorMessage));
        refresh(); // the slider goes back to the last known gain
        return;
    }
    // On success the tracker is asked to refresh, and the rows follow through its changed signal;
    // nothing is written to them here.
    gains.refreshInputVolume();
}

void MainInputCalibrationSections::setVolumeToMaximum()
{
    InputGainTracker& gains = engine_.gains();
    const auto device = gains.activeDeviceID();
    if (!device)
        return;
    // A click leaves no control in a changed position, so unlike setGainDB this failure needs only
    // the message and no refresh.
    if (!gains.setDeviceInputVolumeScalar(1.0f, *device, gains.mainGainChannels())) {
        engine_.status().setErrorMessage(std::string(volumeErrorMessage));
        return;
    }
    gains.refreshInputVolume();
}

// ---- Calibration

void MainInputCalibrationSections::buildCalibration()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(6);

    // Mic Calibration File
    QVBoxLayout* rows = addFormSection(*page, QStringLiteral("Mic Calibration File"), this);
    QWidget* box = rows->parentWidget();
    // Stands above both calibration sections' values because a calibration set aside can come from
    // the file or the tone.
    cal_.setAsideNote = makeCaption(QString(), box);
    setTextColor(*cal_.setAsideNote, Theme::systemOrange());
    rows->addWidget(cal_.setAsideNote);
    cal_.fileStatus = makeLabel(QString(), nullptr);
    rows->addWidget(makeLabelledRow(QStringLiteral("Status"), cal_.fileStatus, box));
    cal_.fileDeviceValue = makeLabel(QString(), nullptr);
    cal_.fileDeviceRow = makeLabelledRow(QStringLiteral("Device"), cal_.fileDeviceValue, box);
    rows->addWidget(cal_.fileDeviceRow);
    cal_.sensFactorValue = makeLabel(QString(), nullptr);
    cal_.sensFactorRow = makeLabelledRow(QStringLiteral("Sens Factor"), cal_.sensFactorValue, box);
    rows->addWidget(cal_.sensFactorRow);
    cal_.referenceSPLRow = new QWidget(box);
    {
        QHBoxLayout* row = rowLayout(cal_.referenceSPLRow);
        row->addWidget(makeLabel(QStringLiteral("Reference SPL"), cal_.referenceSPLRow));
        cal_.referenceSPLSlider = new SteppedSlider(cal_.referenceSPLRow);
        // The limits are constant, so they are set once here and refreshCalibration only moves the
        // slider.
        cal_.referenceSPLSlider->setRange(referenceSPLMinimum, referenceSPLMaximum, splSliderStepDB);
        row->addWidget(cal_.referenceSPLSlider, 1);
        cal_.referenceSPLValue = valueBox(cal_.referenceSPLRow);
        row->addWidget(cal_.referenceSPLValue);
        auto* hint = makeCaption(QStringLiteral("(usually 94; some mics use 100)"), cal_.referenceSPLRow);
        // Without this the hint could break into several lines and make the slider's row taller.
        hint->setWordWrap(false);
        row->addWidget(hint);
        connect(cal_.referenceSPLSlider, &SteppedSlider::valueEdited, this, [this](double value) {
            if (!std::isfinite(value))
                return;
            // Takes a copy of the whole profile, changes one field and sets the profile again, so
            // the other calibration data is carried over and the settings see a single change.
            auto profile = engine_.settings().calibration();
            profile.micCalFileReferenceSPL = value;
            engine_.settings().calibration.set(std::move(profile));
        });
    }
    rows->addWidget(cal_.referenceSPLRow);
    {
        auto* buttons = new QWidget(box);
        QHBoxLayout* row = rowLayout(buttons);
        // The two buttons share one place in the row: refreshCalibration shows "Remove" when a
        // file is stored and "Load" when none is.
        cal_.removeCalFile = makeButton(QStringLiteral("Remove Cal File"), buttons, true);
        cal_.loadCalFile = makeButton(QStringLiteral("Load Cal File\u2026"), buttons);
        row->addWidget(cal_.removeCalFile);
        row->addWidget(cal_.loadCalFile);
        row->addStretch(1);
        rows->addWidget(buttons);
        connect(cal_.removeCalFile, &QPushButton::clicked, this, [this] { engine_.clearMicCalFile(UUID::main); });
        // The click only records in the import state which channel the file is for; no file is
        // read in this handler.
        connect(cal_.loadCalFile, &QPushButton::clicked, this, [this] { calFileImport_.setChannelID(UUID::main); });
    }
    rows->addWidget(makeCaption(micCalFileCaption(), box));

    page->addSpacing(8);

    // Reference Tone Calibration
    rows = addFormSection(*page, QStringLiteral("Reference Tone Calibration (optional, more precise)"), this);
    box = rows->parentWidget();
    cal_.referenceStatus = makeLabel(QString(), nullptr);
    rows->addWidget(makeLabelledRow(QStringLiteral("Status"), cal_.referenceStatus, box));
    cal_.offsetValue = makeLabel(QString(), nullptr);
    cal_.offsetRow = makeLabelledRow(QStringLiteral("Offset"), cal_.offsetValue, box);
    rows->addWidget(cal_.offsetRow);
    cal_.deviceValue = makeLabel(QString(), nullptr);
    cal_.deviceRow = makeLabelledRow(QStringLiteral("Device"), cal_.deviceValue, box);
    rows->addWidget(cal_.deviceRow);
    {
        auto* buttons = new QWidget(box);
        QHBoxLayout* row = rowLayout(buttons);
        cal_.clearReference = makeButton(QStringLiteral("Clear Reference Calibration"), buttons, true);
        row->addWidget(cal_.clearReference);
        row->addStretch(1);
        rows->addWidget(buttons);
        connect(cal_.clearReference, &QPushButton::clicked, this,
            [this] { engine_.clearReferenceCalibration(UUID::main); });
    }
    {
        auto* known = new QWidget(box);
        QHBoxLayout* row = rowLayout(known);
        row->addWidget(makeLabel(QStringLiteral("Known reference SPL"), known));
        cal_.knownSPLSlider = new SteppedSlider(known);
        cal_.knownSPLSlider->setRange(knownSPLMinimum, knownSPLMaximum, splSliderStepDB);
        row->addWidget(cal_.knownSPLSlider, 1);
        cal_.knownSPLValue = valueBox(known);
        row->addWidget(cal_.knownSPLValue);
        row->addStretch(0);
        cal_.calibrate = makeButton(QStringLiteral("Calibrate"), known);
        row->addWidget(cal_.calibrate);
        rows->addWidget(known);
        // Nothing is captured because the value goes to the shared store; moving this slider does
        // not change the calibration until "Calibrate" is clicked.
        connect(cal_.knownSPLSlider, &SteppedSlider::valueEdited, this, [](double value) {
            if (std::isfinite(value))
                TextFieldStore::shared().setKnownSPL(value);
        });
        // The known SPL is read at the click, not when the button is built, so the latest value
        // counts even if it was set elsewhere.
        connect(cal_.calibrate, &QPushButton::clicked, this,
            [this] { engine_.calibrateReference(TextFieldStore::shared().knownSPL(), UUID::main); });
    }
    rows->addWidget(makeCaption(referenceToneCaption(), box));
}

void MainInputCalibrationSections::refreshCalibration()
{
    // The rows below are filled even while the widget is hidden, so they are up to date when it is
    // shown again.
    setPresent(!isDigital());
    const sonacore::CalibrationProfile& stored = engine_.settings().calibration();

    // Guards each later use of the file. The rows for device and Sens Factor test their own
    // optional as well, since a stored file may lack either.
    const bool hasFile = stored.micCalFile.has_value();
    cal_.fileStatus->setText(hasFile ? micCalFileStatusText(*stored.micCalFile) : QStringLiteral("Not loaded"));
    setTextColor(*cal_.fileStatus, hasFile ? Theme::systemGreen() : Theme::systemOrange());
    // The device each calibration was made on, and a word while another one is measured.
    cal_.fileDeviceRow->setVisible(hasFile && stored.micCalFileDeviceName);
    // Without a name the row is hidden and simply keeps its old text.
    if (hasFile && stored.micCalFileDeviceName)
        cal_.fileDeviceValue->setText(QString::fromStdString(*stored.micCalFileDeviceName));
    // The status rows describe the stored calibration; this is the one in force for the device
    // being measured, and the two differ when a calibration is set aside.
    const ChannelInfo& info = engine_.channels().mainChannelInfo();
    cal_.setAsideNote->setVisible(info.calibrationSetAside.has_value());
    if (info.calibrationSetAside) {
        // Asks the profile in force, not the stored one, whether something still applies; this
        // decides between the two endings of the note.
        cal_.setAsideNote->setText(calibrationSetAsideText(
            *info.calibrationSetAside, info.calibration.calibrationSource() != sonacore::CalibrationSource::none));
    }
    const bool hasSens = hasFile && stored.micCalFile->sensFactorDB.has_value();
    cal_.sensFactorRow->setVisible(hasSens);
    if (hasSens)
        cal_.sensFactorValue->setText(formatDecibels(*stored.micCalFile->sensFactorDB, 4));
    cal_.referenceSPLRow->setVisible(hasFile);
    // The slider gets the limited value while the text beside it shows the stored one: 140 puts
    // the slider at 130 and still reads "140.0 dB".
    cal_.referenceSPLSlider->showValue(referenceSPLSliderValue(stored.micCalFileReferenceSPL));
    cal_.referenceSPLValue->setText(formatDecibels(stored.micCalFileReferenceSPL));
    cal_.removeCalFile->setVisible(hasFile);
    cal_.loadCalFile->setVisible(!hasFile);

    const CalibrationStatus status = mainReferenceStatus(stored);
    cal_.referenceStatus->setText(status.text);
    setTextColor(*cal_.referenceStatus, status.good ? Theme::systemGreen() : Theme::systemOrange());
    // Kept apart from status.good, which is also true for a file with a Sens Factor; the offset,
    // the device and the clear button need an actual tone.
    const bool hasReference = stored.reference.has_value();
    cal_.offsetRow->setVisible(hasReference);
    cal_.deviceRow->setVisible(hasReference && stored.reference->referenceDeviceName);
    cal_.clearReference->setVisible(hasReference);
    if (hasReference) {
        cal_.offsetValue->setText(formatDecibels(stored.reference->offsetDB));
        if (stored.reference->referenceDeviceName)
            cal_.deviceValue->setText(QString::fromStdString(*stored.reference->referenceDeviceName));
    }

    // Comes from the shared store and not from the profile, so it is shown whether or not a tone
    // calibration exists.
    const double known = TextFieldStore::shared().knownSPL();
    cal_.knownSPLSlider->showValue(known);
    cal_.knownSPLValue->setText(formatDecibels(known));
    // A calibration needs a live level, so the button follows the same condition as the level
    // meter: running and not paused.
    showEnabled(*cal_.calibrate, engine_.measurement().isRunning() && !engine_.measurement().isPaused());
}

// Shows or hides the widget without opening it as a window of its own. isHidden() is also true for
// a widget that was not shown yet, so the explicit show/hide attribute is needed to tell that
// state from a real hide(). The constructor gets here through refresh, possibly before the widget
// has a parent.
void MainInputCalibrationSections::setPresent(bool present)
{
    // A widget without a parent is hidden until placed: only an explicit hide counts.
    const bool explicitlyHidden = isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
    // hide() also works without a parent: it leaves the explicit mark, which keeps the widget
    // hidden when a layout takes it in.
    if (!present) {
        if (!explicitlyHidden)
            hide();
        return;
    }
    // Either visible already or still waiting to be placed; in both states there is no hide to
    // undo.
    if (!explicitlyHidden)
        return;
    // show() on a widget without a parent would open a top-level window, so in that case only the
    // mark is cleared.
    if (parentWidget())
        show();
    else
        setAttribute(Qt::WA_WState_ExplicitShowHide, false); // shown with the layout it is added to
}

void MainInputCalibrationSections::refresh()
{
    // Has to branch like the constructor, since each refresh function writes to widgets that only
    // its own builder creates.
    if (part_ == Part::inputGain)
        refreshInputGain();
    else
        refreshCalibration();
}

} // namespace tonvista
