/*
 * Builds the settings group of one extra channel and keeps it in step with the engine. The
 * constructor makes and connects the widgets once, then calls refresh(), which copies the engine's
 * record into config_ and from there into the controls. A user's change travels the other way,
 * through edit() or a direct call on the engine's channels, and leaves config_ alone until the
 * next refresh(). Whether the group is expanded is kept outside it, in ChannelSettingsExpansion,
 * under the channel's id.
 */
#include "preferences/audio/ChannelSection.h"

#include "bindings/ChannelColorDot.h"
#include "engine/Identifiers.h"
#include "engine/MeterEngine.h"
#include "kit/ElidedLabel.h"
#include "kit/Theme.h"
#include "preferences/audio/AudioTabParts.h"
#include "preferences/audio/ChannelSettingsSections.h"
#include "preferences/audio/SourcePickers.h"
#include "preferences/form/SharedSettingsState.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tonvista {

namespace {

// Searches by id, because a channel's position can shift when the list changes. The result points
// at the list's own element, so callers read or copy from it at once and never store it; null
// means the channel has left the list.
const ChannelConfig* findConfig(const MeterEngine& engine, const QUuid& id)
{
    for (const ChannelConfig& c : engine.settings().extraChannels()) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Returns the header's title widget and hands back, through the two references, the parts that
// refresh() later recolours and renames. The title owns both, so the section's pointers to them
// are plain observers.
QWidget* makeTitle(ChannelColorDot*& dot, QLabel*& name)
{
    auto* title = new QWidget;
    auto* h = new QHBoxLayout(title);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    dot = new ChannelColorDot({}, title);
    name = new QLabel(title);
    // The name is free text typed by the user. QLabel's default format would detect markup and
    // render a name such as "<b>Mic</b>" in bold instead of showing it as typed.
    name->setTextFormat(Qt::PlainText);
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    h->addWidget(dot, 0, Qt::AlignVCenter);
    h->addWidget(name);
    return title;
}

} // namespace

QString channelSummary(MeterEngine& engine, const ChannelConfig& config)
{
    const auto info = engine.channels().channelInfo(config.id);
    // The id is compared as well, so a description that belongs to another channel is never shown
    // under this one.
    const QString description
        = info && info->id == config.id ? QString::fromStdString(engine.channels().inputDescription(*info)) : QString();
    return config.isEnabled ? description : QStringLiteral("Off \u2014 ") + description;
}

ChannelSection::ChannelSection(MeterEngine& engine, const ChannelConfig& config,
    ChannelCalFileImportState& calFileImport, OpenWindowAction openWindow, QWidget* parent)
    : QWidget(parent), engine_(engine), config_(config)
{
    // A copy for the lambdas below to capture by value: they then depend neither on the caller's
    // record nor on this widget.
    const QUuid id = config.id;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // The header's section, with the source rows while expanded.
    auto* head = new FormSection({}, this);
    summary_ = new ElidedLabel(nullptr, Qt::ElideMiddle);
    header_ = new CollapsibleGroupHeader(
        ChannelSettingsExpansion::shared().isExpanded(id), [id] { ChannelSettingsExpansion::shared().toggle(id); },
        makeTitle(dot_, nameLabel_), summary_, head);
    head->rows()->addWidget(header_);

    sourceRows_ = new QWidget(head);
    auto* sv = new QVBoxLayout(sourceRows_);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(6);
    auto* nameRow = new QWidget(sourceRows_);
    auto* nh = new QHBoxLayout(nameRow);
    nh->setContentsMargins(0, 0, 0, 0);
    nh->addWidget(new QLabel(QStringLiteral("Name"), nameRow));
    nameField_ = new QLineEdit(nameRow);
    nh->addWidget(nameField_, 1);
    sv->addWidget(nameRow);
    enabled_ = new QCheckBox(QStringLiteral("Enabled"), sourceRows_);
    sv->addWidget(enabled_);
    device_ = new DeviceSourcePicker(sourceRows_);
    sv->addWidget(device_);
    note_ = new SystemOutputNote(engine, sourceRows_);
    sv->addWidget(note_);
    // One container for both input controls, so that refresh() can hide them together for a device
    // with nothing to choose.
    inputs_ = new QWidget(sourceRows_);
    auto* iv = new QVBoxLayout(inputs_);
    iv->setContentsMargins(0, 0, 0, 0);
    iv->setSpacing(6);
    input_ = new InputChannelPicker(inputs_);
    stereo_ = new StereoPairRows(inputs_);
    iv->addWidget(input_);
    iv->addWidget(stereo_);
    sv->addWidget(inputs_);
    head->rows()->addWidget(sourceRows_);
    layout->addWidget(head);

    // The sections below the header, while expanded.
    body_ = new QWidget(this);
    auto* bv = new QVBoxLayout(body_);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(14);
    signal_ = new ChannelSignalSection(engine, id, body_);
    bv->addWidget(signal_);
    inputGain_ = new FormSection(QStringLiteral("Input Gain"), body_);
    inputGain_->rows()->addWidget(makeChannelInputGainRows(engine, engine.gains(), id, inputGain_));
    bv->addWidget(inputGain_);
    calibration_ = new FormSection(QStringLiteral("Calibration"), body_);
    calibration_->rows()->addWidget(makeChannelCalibrationRows(engine, id, calFileImport, calibration_));
    bv->addWidget(calibration_);
    // The colour reader and writer hold the engine weakly and find the channel by id on each call.
    // If the engine is gone or the channel has left the list, reading gives the default colour;
    // without an engine, writing does nothing.
    QPointer<MeterEngine> weak(&engine);
    display_ = new ChannelDisplaySection(
        engine, id,
        [weak, id] {
            const ChannelConfig* c = weak ? findConfig(*weak, id) : nullptr;
            return c ? c->color : ChannelConfig().color;
        },
        [weak, id](const sonacore::RGBAColor& color) {
            if (weak)
                weak->channels().updateExtraChannel(id, [&](ChannelConfig& c) { c.color = color; });
        },
        body_);
    bv->addWidget(display_);
    ringOut_ = new ChannelRingOutSection(engine, id, body_);
    bv->addWidget(ringOut_);
    // Made without a parent and before the window section, which takes it as its footer and
    // reparents it into its row of buttons.
    remove_ = new QPushButton(QStringLiteral("Remove Channel"));
    remove_->setObjectName(QStringLiteral("destructive"));
    remove_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::systemRed().name()));
    window_ = new ChannelWindowLayoutSection(engine.displays(), std::move(openWindow), id, remove_, body_);
    bv->addWidget(window_);
    layout->addWidget(body_);

    // textEdited reports typing but not setText(), so the names that refresh() writes into the
    // field are not stored again as edits.
    connect(nameField_, &QLineEdit::textEdited, this,
        [this](const QString& text) { edit([&](ChannelConfig& c) { c.name = text.toStdString(); }); });
    // Leaving the field shows the stored name again (a list replaced meanwhile, say).
    connect(nameField_, &QLineEdit::editingFinished, this, [this] {
        if (const ChannelConfig* current = findConfig(engine_, config_.id))
            nameField_->setText(QString::fromStdString(current->name));
    });
    connect(
        enabled_, &QCheckBox::clicked, this, [this](bool on) { edit([&](ChannelConfig& c) { c.isEnabled = on; }); });
    // The device has its own engine call instead of going through edit(), unlike the other source
    // controls.
    connect(device_, &DeviceSourcePicker::picked, this,
        [this](const std::optional<std::string>& uid) { engine_.channels().setChannelDevice(config_.id, uid); });
    connect(input_, &InputChannelPicker::picked, this,
        [this](int index) { edit([&](ChannelConfig& c) { c.channelIndex = index; }); });
    connect(stereo_, &StereoPairRows::stereoToggled, this,
        [this](bool on) { edit([&](ChannelConfig& c) { c.isStereo = on; }); });
    connect(stereo_, &StereoPairRows::rightPicked, this,
        [this](int index) { edit([&](ChannelConfig& c) { c.rightChannelIndex = index; }); });
    // Removing deletes this group (later, from the tab): nothing here runs after the call.
    connect(remove_, &QPushButton::clicked, this, [this] { engine_.channels().removeChannel(config_.id); });
    // The widgets have been created without the channel's values; this first pass fills them and
    // sets what is visible.
    refresh();
}

// Applies the change to the engine's record, not to the copy in config_, which may be older.
// Fields the user did not touch therefore keep the engine's current values.
void ChannelSection::edit(const std::function<void(ChannelConfig&)>& change)
{
    // One assignment of the whole list; a channel that has left the list is not written.
    engine_.channels().updateExtraChannel(config_.id, change);
}

void ChannelSection::refresh()
{
    // When the channel has left the list, the last copy stays in use and the group still has
    // consistent values to show until it is deleted.
    if (const ChannelConfig* current = findConfig(engine_, config_.id))
        config_ = *current;
    const bool expanded = ChannelSettingsExpansion::shared().isExpanded(config_.id);

    header_->setExpanded(expanded);
    dot_->setColor(config_.color);
    nameLabel_->setText(QString::fromStdString(config_.name));
    // The name is dimmed through the palette while the channel is off, which leaves the DemiBold
    // font set in makeTitle() untouched.
    QPalette p = nameLabel_->palette();
    p.setColor(QPalette::WindowText, config_.isEnabled ? Theme::primaryText() : Theme::axisText());
    nameLabel_->setPalette(p);
    summary_->setFullText(channelSummary(engine_, config_));

    sourceRows_->setVisible(expanded);
    body_->setVisible(expanded);

    // The field being typed in keeps what the user typed (each keystroke is already stored).
    const QString name = QString::fromStdString(config_.name);
    if (nameField_->text() != name && !nameField_->hasFocus())
        nameField_->setText(name);
    {
        // setChecked() would emit toggled for a value that comes from the engine; the blocker
        // keeps mirroring silent.
        const QSignalBlocker block(enabled_);
        enabled_->setChecked(config_.isEnabled);
    }
    device_->setState(engine_.gains().availableDevices(), config_.deviceUID);
    note_->setVisible(config_.deviceUID == systemOutputUID);
    // With one input or none there is nothing to pick or pair: a count of 1 hides the rows and
    // skips both setState() calls, a count of 2 shows and fills them.
    const int count = engine_.gains().channelCount(config_.deviceUID);
    inputs_->setVisible(count >= 2);
    if (count >= 2) {
        input_->setState(config_.deviceUID, count, config_.channelIndex, config_.isStereo);
        stereo_->setState(config_.deviceUID, count, config_.isStereo, config_.rightChannelIndex);
    }
    // A collapsed group stops here, so the sections below can hold old values. Expanding it must
    // be followed by another refresh() to show the body and bring them up to date.
    if (!expanded)
        return;

    signal_->refresh();
    // Hidden when the channel is disabled and the engine also reports no input gain for it; either
    // one is enough to show the section.
    inputGain_->setVisible(engine_.gains().inputGain(config_).has_value() || config_.isEnabled);
    calibration_->setVisible(!engine_.channels().isDigitalSource(config_.id));
    display_->refresh();
    ringOut_->refresh();
    window_->refresh();
}

} // namespace tonvista
