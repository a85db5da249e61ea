/*
 * Turns the device list and a channel's stored source into picker rows, and user choices into
 * signals. Free functions work out the entries, titles, labels and warning texts; the widgets show
 * them. Each picker's setState() fills its combo with signals blocked and then selects the stored
 * value, while choices leave through the combo's activated or the check box's clicked signal,
 * which Qt emits for user actions and not for programmatic changes. Combo positions double as
 * data: a row's index is the input index, or the position in entries_.
 */
#include "preferences/audio/SourcePickers.h"

#include "kit/Theme.h"

#include "engine/Identifiers.h"
#include "engine/MeterEngine.h"
#include "preferences/form/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace tonvista {

namespace {

// The default input has no uid, so the optional is tested before it is read.
bool isSystemOutput(const std::optional<std::string>& uid)
{
    return uid && *uid == systemOutputUID;
}

QComboBox* makeCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumContentsLength(8);
    return combo;
}

// Reads the rows back from the combo itself, so mirror() can compare without a second copy that
// might drift from what is shown.
QStringList itemsOf(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

// Replaces the rows only when they differ (an open popup stays open), then selects.
void mirror(QComboBox& combo, const QStringList& rows, int selection)
{
    const QSignalBlocker block(&combo);
    if (itemsOf(combo) != rows) {
        combo.clear();
        combo.addItems(rows);
    }
    // An index outside the rows selects nothing instead of a wrong input: with 2 rows, a stored 5
    // becomes -1 and the combo shows blank. The stored setting is not touched.
    combo.setCurrentIndex(selection >= 0 && selection < rows.size() ? selection : -1);
}

} // namespace

// The order is fixed: Default Input, System Output, a separator, the devices, then a missing
// selection. With one microphone connected and a stored uid that is not listed, the result has
// five entries and the stored device is at index 4.
std::vector<DeviceSourceEntry> deviceSourceEntries(
    const std::vector<sonacore::AudioInputDevice>& devices, const std::optional<std::string>& selection)
{
    std::vector<DeviceSourceEntry> entries;
    entries.push_back({QStringLiteral("Default Input"), std::nullopt, false});
    // The default output's monitor exists under PipeWire and PulseAudio alike: always offered.
    entries.push_back(
        {QStringLiteral("System Output (what this computer is playing)"), std::string(systemOutputUID), false});
    // The separator's uid is empty, just like Default Input's, so only the flag tells the two
    // apart.
    entries.push_back({QString(), std::nullopt, true});
    bool listed = false;
    for (const auto& device : devices) {
        const bool selected = selection && device.uid == *selection;
        // The default output's monitor is System Output, above; a channel that stored the
        // monitor itself (read by name, without the output's volume divided out) keeps it.
        if (device.monitorsDefaultOutput && !selected)
            continue;
        entries.push_back({QString::fromStdString(device.name), device.uid, false});
        listed = listed || selected;
    }
    // The entry keeps the stored uid, so deviceSourceIndex() still finds the selection and picking
    // the row hands back the same device. Default Input and System Output are excluded because
    // they already have entries of their own.
    if (selection && !isSystemOutput(selection) && !listed)
        entries.push_back({QStringLiteral("Unavailable Device"), selection, false});
    return entries;
}

// Two empty optionals compare equal, so no selection gives index 0, Default Input. For entries
// built with the same selection there is a match in every case; -1 can only come from a list built
// for another one.
int deviceSourceIndex(const std::vector<DeviceSourceEntry>& entries, const std::optional<std::string>& selection)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].separator && entries[i].uid == selection)
            return static_cast<int>(i);
    }
    return -1;
}

// An empty title doubles as the signal to hide: InputChannelPicker::setState() hides the whole
// picker on it.
QString inputPickerTitle(const std::optional<std::string>& deviceUID, bool isStereo)
{
    if (isSystemOutput(deviceUID))
        return isStereo ? QString() : QStringLiteral("Side");
    return isStereo ? QStringLiteral("Left channel") : QStringLiteral("Channel");
}

// Indexes count from 0 while labels count from 1, so index 0 reads "Input 1". On System Output,
// any index but 0 reads "Right".
QString inputChannelLabel(const std::optional<std::string>& deviceUID, int index)
{
    if (isSystemOutput(deviceUID))
        return index == 0 ? QStringLiteral("Left") : QStringLiteral("Right");
    return QStringLiteral("Input %1").arg(index + 1);
}

// ---- DeviceSourcePicker

DeviceSourcePicker::DeviceSourcePicker(QWidget* parent) : QWidget(parent), combo_(makeCombo(this))
{
    auto* h = rowLayout(this);
    auto* title = new QLabel(QStringLiteral("Device"), this);
    h->addWidget(title);
    h->addStretch(1);
    h->addWidget(combo_);
    // The combo index can be used on entries_ directly because setState() adds one combo row per
    // entry, the separator included. The checks drop an index without an entry and the separator,
    // whose empty uid would otherwise be sent as Default Input.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(entries_.size()) || entries_[index].separator)
            return;
        emit picked(entries_[static_cast<std::size_t>(index)].uid);
    });
}

void DeviceSourcePicker::setState(
    const std::vector<sonacore::AudioInputDevice>& devices, const std::optional<std::string>& selection)
{
    auto entries = deviceSourceEntries(devices, selection);
    const QSignalBlocker block(combo_);
    // Compares whole entries and not just labels: two different missing devices both read
    // "Unavailable Device", and only the uid shows that the row now stands for another one.
    // entries_ and the combo are replaced together so their indexes keep matching.
    if (entries != entries_) {
        entries_ = std::move(entries);
        combo_->clear();
        for (const auto& entry : entries_) {
            if (entry.separator)
                combo_->insertSeparator(combo_->count());
            else
                combo_->addItem(entry.label);
        }
    }
    // Runs even when the entries are unchanged, since the selection can move within the same list.
    // After a rebuild it also replaces the row Qt selects by itself when the first item is added.
    combo_->setCurrentIndex(deviceSourceIndex(entries_, selection));
}

// ---- InputChannelPicker

InputChannelPicker::InputChannelPicker(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), combo_(makeCombo(this))
{
    auto* h = rowLayout(this);
    h->addWidget(title_);
    h->addStretch(1);
    h->addWidget(combo_);
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit picked(index);
    });
}

void InputChannelPicker::setState(
    const std::optional<std::string>& deviceUID, int channelCount, int selection, bool isStereo)
{
    const QString title = inputPickerTitle(deviceUID, isStereo);
    setVisible(!title.isEmpty());
    title_->setText(title);
    QStringList rows;
    // There is at least one row, so a channel count of 0 still lists the first input.
    for (int i = 0; i < std::max(channelCount, 1); ++i)
        rows << inputChannelLabel(deviceUID, i);
    mirror(*combo_, rows, selection);
}

QString InputChannelPicker::title() const
{
    // isHidden() reports the picker's own flag, set in setState(), so the title can be read even
    // while a parent is not on screen.
    return isHidden() ? QString() : title_->text();
}

// ---- StereoPairRows

StereoPairRows::StereoPairRows(QWidget* parent)
    : QWidget(parent)
    , toggle_(new QCheckBox(QStringLiteral("Stereo pair"), this))
    , rightRow_(new QWidget(this))
    , right_(makeCombo(rightRow_))
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* stack = new QWidget(this);
    auto* sv = new QVBoxLayout(stack);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(2);
    sv->addWidget(toggle_);
    sv->addWidget(makeCaption(
        QStringLiteral(
            "Reads two inputs as one stereo source: the RTA and spectrogram show both sides power-averaged (no false "
            "notches from out-of-phase content), the SPL meter the combined level with L and R beside it, Peak the "
            "higher side."),
        stack));
    v->addWidget(stack);
    auto* h = rowLayout(rightRow_);
    h->addWidget(new QLabel(QStringLiteral("Right channel"), rightRow_));
    h->addStretch(1);
    h->addWidget(right_);
    v->addWidget(rightRow_);
    // Uses clicked and not toggled, so setChecked() in setState() does not come back as a user
    // choice.
    connect(toggle_, &QCheckBox::clicked, this, &StereoPairRows::stereoToggled);
    connect(right_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit rightPicked(index);
    });
}

void StereoPairRows::setState(
    const std::optional<std::string>& deviceUID, int channelCount, bool isStereo, int rightChannelIndex)
{
    {
        const QSignalBlocker block(toggle_);
        toggle_->setChecked(isStereo);
    }
    // System Output is read as a fixed pair, so there is no right input to choose. The combo below
    // is filled even while this row is hidden.
    rightRow_->setVisible(isStereo && !isSystemOutput(deviceUID));
    QStringList rows;
    for (int i = 0; i < std::max(channelCount, 1); ++i)
        rows << QStringLiteral("Input %1").arg(i + 1);
    mirror(*right_, rows, rightChannelIndex);
}

// ---- Notes

SharedInputGainNote::SharedInputGainNote(QWidget* parent)
    : QLabel(QStringLiteral("This device has one input gain for all its inputs, so this also changes the other "
                            "channels on it. SPL compensation follows on every calibrated channel."),
        parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(makeCaption({})->font());
    setTextColor(*this, Theme::systemOrange());
}

QString systemOutputNoteText()
{
    return QStringLiteral(
        "Measures what the applications on this computer play into the default output, before the output volume: "
        "the volume is divided out, so the desktop volume doesn't change the reading. No permission is needed. An "
        "audio interface's own mixer (direct monitoring, DSP) isn't included \u2014 use the interface's loopback "
        "inputs for that.");
}

// Mute is tested first: when both states hold, the reading is silence and advice about the volume
// would not help. No reading gives no warning.
QString systemOutputWarningText(const std::optional<sonacore::SystemOutputReading>& reading)
{
    if (!reading)
        return {};
    if (reading->mutedInSoftware)
        return QStringLiteral("The output is muted: its monitor carries silence, so this reads silence until the "
                              "output is unmuted.");
    if (reading->volumeNotDividedOut)
        return QStringLiteral("Part of the output volume is applied in software where it can't be divided out, so "
                              "the reading follows the volume: set the output to 100\u202f% for a true reading.");
    return {};
}

SystemOutputNote::SystemOutputNote(const MeterEngine& engine, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , text_(makeCaption(systemOutputNoteText(), this))
    , warning_(makeColoredCaption({}, Theme::systemOrange(), this))
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(text_);
    v->addWidget(warning_);
    // The explanation never changes, so only the warning is refreshed on this signal. The engine
    // must outlive this widget, which keeps a reference to it and reads it on each refresh.
    connect(&engine_.gains(), &InputGainTracker::changed, this, &SystemOutputNote::refresh);
    refresh();
}

void SystemOutputNote::refresh()
{
    const QString warning = systemOutputWarningText(engine_.gains().systemOutputReading());
    warning_->setText(warning);
    // Hiding the empty label also removes its line and spacing from the layout.
    warning_->setVisible(!warning.isEmpty());
}

} // namespace tonvista
