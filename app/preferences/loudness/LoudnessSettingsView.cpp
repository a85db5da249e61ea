/*
 * Builds the loudness page: target, headline value and the switches for which inputs are measured.
 * Controls write to the settings or, for extra channels, through the registry's bindings; the
 * settings' changed signal then leads to refresh() for the fixed controls or refreshChannels() for
 * the list of channel boxes. Both set controls from stored values under signal blockers, so
 * showing a value does not store it again. The free functions hold the rules for presets, limits
 * and text apart from the widgets.
 */
#include "preferences/loudness/LoudnessSettingsView.h"

#include "engine/ChannelRegistry.h"
#include "engine/settings/EngineSettings.h"
#include "kit/Theme.h"
#include "preferences/form/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tonvista {

namespace {

// The order matches the items added to the headline picker, whose index is used to look up the
// metric here.
constexpr std::array headlineChoices{
    sonacore::LoudnessMetric::momentary, sonacore::LoudnessMetric::shortTerm, sonacore::LoudnessMetric::integrated};

QString escapedAmpersands(QString text)
{
    // A check box takes a single ampersand as a shortcut marker, so "R&D" must be passed as "R&&D"
    // to be shown as typed.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QString loudnessPresetSelection(const LoudnessTarget& target)
{
    // The first preset equal to the target gives the name; a target that equals none of them shows
    // as the custom entry.
    for (const LoudnessTarget& preset : LoudnessTarget::presets())
        if (preset == target)
            return QString::fromStdString(preset.name);
    return customTargetName;
}

LoudnessTarget chosenLoudnessTarget(const LoudnessTarget& current, const QString& name)
{
    // Choosing the custom entry keeps the current numbers and changes only the name, giving the
    // user a starting point to edit.
    if (name == customTargetName) {
        LoudnessTarget custom = current;
        custom.name = customTargetName.toStdString();
        return custom;
    }
    for (const LoudnessTarget& preset : LoudnessTarget::presets())
        if (QString::fromStdString(preset.name) == name)
            return preset;
    // An unknown name changes nothing.
    return current;
}

const std::array<LoudnessStepperRow, 3>& loudnessStepperRows()
{
    // Each row names the member it edits, then its lowest value, highest value and step, so one
    // piece of code can show and step all the numbers. The page keeps its labels and steppers
    // under the same indices.
    static const std::array<LoudnessStepperRow, 3> rows{{
        {QStringLiteral("Target"), &LoudnessTarget::targetLUFS, -40.0, -5.0, 0.5, QStringLiteral("LUFS"), {}},
        {QStringLiteral("Tolerance"), &LoudnessTarget::toleranceLU, 0.5, 5.0, 0.5, QStringLiteral("LU"),
            QStringLiteral("\u00b1")},
        {QStringLiteral("True peak ceiling"), &LoudnessTarget::truePeakCeilingDBTP, -10.0, 0.0, 0.5,
            QStringLiteral("dBTP"), {}},
    }};
    return rows;
}

QString loudnessStepperText(const LoudnessStepperRow& row, double value)
{
    // A tolerance of 0.5 reads "±0.5 LU", and a target of -23 reads "-23 LUFS" without trailing
    // zeros.
    return row.prefix + formatG(value) + QLatin1Char(' ') + row.unit;
}

LoudnessTarget steppedLoudnessTarget(const LoudnessTarget& current, const LoudnessStepperRow& row, double value)
{
    // Clamping happens on an edit, not on display. A stored target of -50 is shown as it is; one
    // step up asks for -49.5 and gets the lowest allowed, -40.
    value = std::max(value, row.lowest);
    value = std::min(value, row.highest);
    LoudnessTarget edited = current;
    edited.*row.field = value;
    // An edited target no longer stands for the preset it came from, so it takes the custom name.
    edited.name = customTargetName.toStdString();
    return edited;
}

QString loudnessReadoutCaption()
{
    return QStringLiteral(
        "Momentary is the last 400 ms, short-term the last 3 s, integrated the gated average since Start or the last "
        "Reset Integration. Level History graphs Short-Term, with Momentary over it when its Momentary check box is "
        "on.");
}

LoudnessSettingsView::LoudnessSettingsView(EngineSettings& settings, ChannelRegistry& registry, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , channels_(registry)
    , preset_(new QComboBox)
    , headline_(new QComboBox)
    , mainSwitch_(new QCheckBox(QStringLiteral("Main input measures loudness")))
    , channelsLayout_(new QVBoxLayout)
{
    auto* form = new SettingsForm(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form);

    // ---- Target
    QVBoxLayout* target = form->addSection(QStringLiteral("Target"));
    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(new QLabel(QStringLiteral("Preset")));
    presetRow->addStretch(1);
    for (const LoudnessTarget& preset : LoudnessTarget::presets())
        preset_->addItem(QString::fromStdString(preset.name));
    // The item texts are the keys: chosenLoudnessTarget() and findText() in refresh() both look
    // entries up by name, so the texts must stay equal to the preset names.
    preset_->addItem(customTargetName);
    guardWheel(*preset_);
    connect(preset_, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        settings_.loudnessTarget.set(chosenLoudnessTarget(settings_.loudnessTarget(), preset_->itemText(index)));
    });
    presetRow->addWidget(preset_);
    target->addLayout(presetRow);
    const auto& rows = loudnessStepperRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(rows[i].title));
        line->addStretch(1);
        values_[i] = new QLabel;
        values_[i]->setTextFormat(Qt::PlainText);
        values_[i]->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::axisText().name()));
        values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(values_[i]);
        steppers_[i] = new Stepper;
        steppers_[i]->setAccessibleName(rows[i].title);
        // Captures the index by value because the loop variable is gone when the signal arrives.
        // The current target is read at each step, so holding an arrow keeps counting from the
        // stored value: -23, then -22.5, then -22.
        connect(steppers_[i], &Stepper::stepped, this, [this, i](int direction) {
            const LoudnessStepperRow& row = loudnessStepperRows()[i];
            const LoudnessTarget& current = settings_.loudnessTarget();
            settings_.loudnessTarget.set(
                steppedLoudnessTarget(current, row, current.*row.field + direction * row.step));
        });
        line->addWidget(steppers_[i]);
        target->addLayout(line);
    }
    target->addWidget(settingsCaption(QStringLiteral(
        "The readout and Level History turn green within the tolerance of the target, red above it and yellow below "
        "it. True peak turns red above the ceiling. The colors can be changed in the Traffic Light tab.")));

    // ---- Readout
    QVBoxLayout* readout = form->addSection(QStringLiteral("Readout"));
    auto* headlineRow = new QHBoxLayout;
    headlineRow->addWidget(new QLabel(QStringLiteral("Headline value")));
    headlineRow->addStretch(1);
    // Keep this order in line with headlineChoices.
    for (const QString& text :
        {QStringLiteral("Momentary"), QStringLiteral("Short-Term"), QStringLiteral("Integrated")})
        headline_->addItem(text);
    connect(headline_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(headlineChoices.size()))
            settings_.loudnessReadout.set(headlineChoices[static_cast<std::size_t>(index)]);
    });
    guardWheel(*headline_);
    headlineRow->addWidget(headline_);
    readout->addLayout(headlineRow);
    readout->addWidget(settingsCaption(loudnessReadoutCaption()));

    // ---- Channels
    QVBoxLayout* channels = form->addSection(QStringLiteral("Channels"));
    // Unlike activated on the pickers, toggled is also sent when code calls setChecked(), so
    // refresh() must block this box's signals or it would write the setting back.
    connect(mainSwitch_, &QCheckBox::toggled, this, [this](bool on) { settings_.mainInputMeasuresLoudness.set(on); });
    channels->addWidget(mainSwitch_);
    channelsLayout_->setSpacing(8);
    channels->addLayout(channelsLayout_);
    form->finish();

    // A change to the channel list may add, remove or rename boxes and so takes the longer path;
    // the other keys only need the fixed controls set again.
    connect(&settings_, &EngineSettings::changed, this, [this](SettingKey key) {
        if (key == SettingKey::extraChannels)
            refreshChannels();
        else if (key == SettingKey::loudnessTarget || key == SettingKey::loudnessReadout
            || key == SettingKey::mainInputMeasuresLoudness)
            refresh();
    });
    refresh();
    refreshChannels();
}

void LoudnessSettingsView::refresh()
{
    const EngineSettings& s = settings_;
    const LoudnessTarget& target = s.loudnessTarget();
    {
        const QSignalBlocker a(preset_), b(headline_), c(mainSwitch_);
        // A name missing from the list gives -1, which clears the selection.
        preset_->setCurrentIndex(preset_->findText(loudnessPresetSelection(target)));
        const auto it = std::find(headlineChoices.begin(), headlineChoices.end(), s.loudnessReadout());
        headline_->setCurrentIndex(it == headlineChoices.end() ? -1 : static_cast<int>(it - headlineChoices.begin()));
        mainSwitch_->setChecked(s.mainInputMeasuresLoudness());
    }
    const auto& rows = loudnessStepperRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double value = target.*rows[i].field;
        values_[i]->setText(loudnessStepperText(rows[i], value)); // as stored, in range or not
        // An arrow is disabled once the value is at or past its limit. With a stored target of
        // -50, down is disabled and up stays enabled, so the user can still step back into the
        // range.
        showEnabled(*steppers_[i]->upButton(), !(value >= rows[i].highest));
        showEnabled(*steppers_[i]->downButton(), !(value <= rows[i].lowest));
    }
}

// Brings the boxes in line with the channel list while reusing those whose channel remains, so an
// existing box keeps its connection and, unless it has to move, its place in the layout. Boxes of
// removed channels go first, then each channel's box is made if needed, updated and put in
// position.
void LoudnessSettingsView::refreshChannels()
{
    const std::vector<ChannelConfig>& configs = settings_.extraChannels();
    // Holds each identifier once, at its first appearance; a repeated one would otherwise claim
    // the same box for two positions.
    std::vector<QUuid> order;
    for (const ChannelConfig& config : configs)
        if (std::find(order.begin(), order.end(), config.id) == order.end())
            order.push_back(config.id);
    for (auto it = channelSwitches_.begin(); it != channelSwitches_.end();) {
        if (std::find(order.begin(), order.end(), it->first) != order.end()) {
            ++it;
            continue;
        }
        channelsLayout_->removeWidget(it->second);
        // Hidden at once, but deleted only from the event loop, because this function may be
        // running inside a signal that the box itself is still sending.
        it->second->hide();
        it->second->deleteLater();
        // erase() returns the next entry, since the erased iterator can no longer be advanced.
        it = channelSwitches_.erase(it);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Copied, because the box's handler keeps the identifier long after this list has been
        // replaced.
        const QUuid id = order[i];
        // The search succeeds because order was built from these same configs, so config can be
        // dereferenced below. For a repeated identifier it finds the first entry.
        const auto config
            = std::find_if(configs.begin(), configs.end(), [&id](const ChannelConfig& c) { return c.id == id; });
        auto found = channelSwitches_.find(id);
        if (found == channelSwitches_.end()) {
            // Made without a parent; inserting it into the layout further down gives it one.
            auto* box = new QCheckBox;
            connect(
                box, &QCheckBox::toggled, this, [this, id](bool on) { channels_.measuresLoudnessBinding(id).set(on); });
            found = channelSwitches_.emplace(id, box).first;
        }
        QCheckBox* box = found->second;
        // Without the blocker, setChecked() would send toggled and write the value just read back
        // through the binding.
        const QSignalBlocker blocker(box);
        box->setText(escapedAmpersands(QString::fromStdString(config->name)));
        box->setChecked(channels_.measuresLoudnessBinding(id).get());
        // A new box has index -1 and so is inserted too. Positions before i are already right:
        // going from A, B, C to C, A, B moves C to 0 and finds A and B in place.
        if (channelsLayout_->indexOf(box) != static_cast<int>(i)) {
            channelsLayout_->removeWidget(box);
            channelsLayout_->insertWidget(static_cast<int>(i), box);
        }
    }
    // Stored last, when each identifier in it has a box; channelSwitches() relies on that.
    channelOrder_ = std::move(order);
}

std::vector<QCheckBox*> LoudnessSettingsView::channelSwitches() const
{
    std::vector<QCheckBox*> boxes;
    // Follows the order of the settings rather than that of the map. at() would throw for an
    // identifier without a box.
    for (const QUuid& id : channelOrder_)
        boxes.push_back(channelSwitches_.at(id));
    return boxes;
}

QCheckBox* LoudnessSettingsView::channelSwitch(const QUuid& id) const
{
    // Gives null for an unknown channel. The pointer should not be kept, since refreshChannels()
    // deletes the box once its channel is removed.
    const auto it = channelSwitches_.find(id);
    return it == channelSwitches_.end() ? nullptr : it->second;
}

} // namespace tonvista
