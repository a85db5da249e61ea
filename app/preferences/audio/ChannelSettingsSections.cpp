/*
 * Implements four settings sections that work from a channel's id and fetch its values from the
 * engine each time. Each constructor builds its rows, connects the controls and calls refresh(),
 * which reads the engine and sets the controls. User actions write straight to the engine, through
 * its channel registry, a display binding or the window layouts, and do not call refresh()
 * themselves. The combo boxes store no values of their own: a row's index is translated to an enum
 * case and back, so the order in which rows are added must match the order of the cases.
 */
#include "preferences/audio/ChannelSettingsSections.h"

#include "bindings/ChannelColorDot.h"
#include "bindings/DisplayBinding.h"
#include "engine/Identifiers.h"
#include "engine/MeterEngine.h"
#include "kit/SegmentedPicker.h"
#include "kit/Theme.h"
#include "modules/rta/ColorPanelEditor.h"
#include "modules/rta/TargetCurveControls.h"
#include "modules/splmeter/MetricControlBar.h"

#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/Enum.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tonvista {

namespace {

// Installs the layout on the given widget, which then owns it. The zero margins keep nested
// columns flush with the rows around them.
QVBoxLayout* vbox(QWidget* column, int spacing)
{
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    return v;
}

// Used by the refresh() methods: with signals blocked, setting the box to the engine's value emits
// nothing, not even toggled.
void setChecked(QCheckBox& box, bool on)
{
    const QSignalBlocker block(&box);
    box.setChecked(on);
}

// The same silence for a combo box. An index of -1 is allowed and leaves the box without a
// selection.
void setIndex(QComboBox& combo, int index)
{
    const QSignalBlocker block(&combo);
    combo.setCurrentIndex(index);
}

// Gives the position of a value among its enum's cases, or -1 when it is not listed. The position
// serves as a combo row because the rows are added from the traits' raw names, which must run
// parallel to the cases.
template <class E>
int indexOf(E value)
{
    const auto& cases = sonacore::EnumTraits<E>::cases;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == value)
            return static_cast<int>(i);
    }
    return -1;
}

// A picker of an optional arrangement: "Same as Main Window", then each case by its stored value.
template <class E>
QComboBox* arrangementCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->addItem(QStringLiteral("Same as Main Window"));
    for (auto raw : sonacore::EnumTraits<E>::raw)
        combo->addItem(QString::fromUtf8(raw.data(), static_cast<int>(raw.size())));
    return combo;
}

// Row 0 stands for no value, so the cases are shifted by one: the first case is row 1 and the
// second is row 2. A value missing from the cases gives -1 + 1 = 0 and also shows as "Same as Main
// Window".
template <class E>
int arrangementIndex(const std::optional<E>& value)
{
    return value ? indexOf(*value) + 1 : 0;
}

// The inverse of arrangementIndex(). For an enum with two cases, row 1 gives the first and row 2
// the second, while 0, -1 and 3 all give no value. The bounds are tested before the subtraction,
// so the cast to an unsigned index cannot wrap.
template <class E>
std::optional<E> arrangementAt(int index)
{
    const auto& cases = sonacore::EnumTraits<E>::cases;
    if (index <= 0 || index > static_cast<int>(cases.size()))
        return std::nullopt;
    return cases[static_cast<std::size_t>(index - 1)];
}

// Pointers to the layout's flags, in the order of the titles in the window section's constructor.
// Both that constructor and its refresh() index them by checkbox position, so a reordering here
// must be repeated there or a box would switch another module.
constexpr std::array<bool ChannelWindowLayout::*, 4> moduleFlags{&ChannelWindowLayout::showsSPLMeter,
    &ChannelWindowLayout::showsRTA, &ChannelWindowLayout::showsSpectrogram, &ChannelWindowLayout::showsLevelHistory};

} // namespace

QString sourceCaption(bool digital)
{
    return digital
        ? QStringLiteral("A console bus, network audio, loopback or playback feed: no acoustic reference, so "
                         "no calibration (any mic calibration is kept, set aside). Chosen automatically for "
                         "network audio and virtual audio devices.")
        : QStringLiteral("A measurement mic: calibrate it below to read sound pressure level in dB SPL.");
}

QString restartSourceNote(const QString& measured)
{
    return QStringLiteral("Measured after the restart; until then this channel reads %1.").arg(measured);
}

// Only the dBFS text depends on the other two arguments; calibration may be null and is tested
// before it is read.
QString unitCaption(ReadoutUnit unit, bool digital, const sonacore::CalibrationProfile* calibration)
{
    switch (unit) {
    case ReadoutUnit::spl:
        return QStringLiteral("dB SPL: calibrated sound pressure level, with the SPL traffic-light thresholds.");
    case ReadoutUnit::dbfs: {
        // Either a reference or a mic calibration file with a sensitivity factor counts as
        // calibrated. A file without that factor does not, so the hint to calibrate stays.
        const bool calibrated = calibration
            && (calibration->reference || (calibration->micCalFile && calibration->micCalFile->sensFactorDB));
        const QString text
            = QStringLiteral("dBFS: level relative to digital full scale, with the dBFS traffic-light thresholds.");
        // The hint is left out for a digital feed, which has no calibration to offer. An
        // uncalibrated microphone gets it, and so does a channel without a profile if it is not
        // digital.
        return digital || calibrated ? text : text + QStringLiteral(" Calibrate below to read in dB SPL.");
    }
    case ReadoutUnit::lufs:
        return QStringLiteral(
            "LUFS: program loudness (EBU R128 / ITU-R BS.1770) \u2014 momentary, short-term and integrated, loudness "
            "range and true peak, colored against the loudness target. Measured against digital full scale, so "
            "calibration doesn't apply: take the mix in digitally, or align the input's gain first.");
    }
    // The switch has no default, so a value that matches none of its cases ends here with an empty
    // caption.
    return {};
}

// ---- Signal

ChannelSignalSection::ChannelSignalSection(MeterEngine& engine, const QUuid& channelID, QWidget* parent)
    : FormSection(QStringLiteral("Signal"), parent)
    , engine_(engine)
    , channelID_(channelID)
    , systemOutputRow_(new QWidget(this))
    , sourcePickerRow_(new QWidget(this))
    , sourcePicker_(
          new SegmentedPicker({QStringLiteral("Microphone"), QStringLiteral("Digital feed")}, sourcePickerRow_))
    , sourceCaption_(makeCaption({}, this))
    , restartNote_(makeColoredCaption({}, Theme::systemOrange(), this))
    , unitPicker_(new ReadoutUnitPicker(engine, channelID, QStringLiteral("Reads in"), this))
    , unitCaption_(makeCaption({}, this))
{
    // Two rows are labelled "Source": this fixed one for the computer's own output and the picker
    // below. Both are built now and refresh() shows one of them, which lets the device change
    // without rebuilding the section.
    auto* so = rowLayout(systemOutputRow_);
    so->addWidget(new QLabel(QStringLiteral("Source"), systemOutputRow_));
    so->addStretch(1);
    auto* value = new QLabel(QStringLiteral("Digital (this computer's output)"), systemOutputRow_);
    setTextColor(*value, Theme::axisText());
    so->addWidget(value);
    rows()->addWidget(systemOutputRow_);

    auto* sp = rowLayout(sourcePickerRow_);
    sp->addWidget(new QLabel(QStringLiteral("Source"), sourcePickerRow_));
    sp->addStretch(1);
    sourcePicker_->setMinimumWidth(220);
    sp->addWidget(sourcePicker_);
    rows()->addWidget(sourcePickerRow_);
    rows()->addWidget(restartNote_);
    rows()->addWidget(sourceCaption_);
    rows()->addWidget(unitPicker_);
    rows()->addWidget(unitCaption_);

    // Index 1 is "Digital feed", the second label given to the picker; refresh() uses the same
    // mapping in reverse.
    connect(sourcePicker_, &SegmentedPicker::activated, this,
        [this](int index) { engine_.channels().setDigitalSource(index == 1, channelID_); });
    refresh();
}

void ChannelSignalSection::refresh()
{
    const bool digital = engine_.channels().isDigitalSource(channelID_);
    ChannelRegistry& channels = engine_.channels();
    // Null for a channel the engine does not know. The lines below then treat it as no system
    // output, show no restart note and pass no calibration to the caption.
    const ChannelInfo* info = channels.findChannelInfo(channelID_);
    // The device picked last, also while the running measurement still reads the one before
    // (the channel's description, `info`, names what is measured until the restart).
    const bool isSystemOutput = info && channels.configuredDeviceUID(channelID_) == systemOutputUID;
    systemOutputRow_->setVisible(isSystemOutput);
    sourcePickerRow_->setVisible(!isSystemOutput);
    sourceCaption_->setVisible(!isSystemOutput);
    const bool waits = info && channels.measuresNewSourceAfterRestart(channelID_);
    restartNote_->setVisible(waits);
    // The text is renewed only while the note is visible; a hidden note may keep an old one.
    if (waits)
        restartNote_->setText(restartSourceNote(QString::fromStdString(channels.inputDescription(*info))));
    sourcePicker_->setCurrentIndex(digital ? 1 : 0);
    sourceCaption_->setText(sourceCaption(digital));
    unitPicker_->refresh();
    unitCaption_->setText(unitCaption(readoutUnit(engine_, channelID_), digital, info ? &info->calibration : nullptr)
        + QStringLiteral(" Also switchable in the SPL meter's toolbar."));
}

// ---- Display

ChannelDisplaySection::ChannelDisplaySection(MeterEngine& engine, const QUuid& channelID,
    std::function<sonacore::RGBAColor()> colorRead, std::function<void(const sonacore::RGBAColor&)> colorWrite,
    QWidget* parent)
    : FormSection(QStringLiteral("Display"), parent)
    , engine_(engine)
    , channelID_(channelID)
    , colorRead_(std::move(colorRead))
    , color_(new ColorWell)
    , viewMode_(new QComboBox)
    , resolution_(new QComboBox)
    , peakHold_(new QCheckBox(QStringLiteral("Show peak hold"), this))
    , peakHoldColorRow_(nullptr)
    , peakHoldColor_(nullptr)
    , normalized_(new QCheckBox(QStringLiteral("Octave-normalized display"), this))
    , target_(new TargetCurveControls(engine, channelID, QStringLiteral("Reference level"), this))
{
    // Guards the two peak hold lambdas, which read and write through the engine: once it is gone,
    // reading falls back to the default settings and writing is skipped.
    QPointer<MeterEngine> weak(&engine);
    const QUuid id = channelID;
    // The wells' writers outlive them: they hold the engine weakly, never a widget.
    color_->setWriter(std::move(colorWrite));
    peakHoldColorRead_ = [weak, id] {
        return weak ? weak->displays().display(id).peakHoldColor : ChannelDisplaySettings().peakHoldColor;
    };
    peakHoldColor_ = new ColorWell;
    peakHoldColor_->setWriter([weak, id](const sonacore::RGBAColor& c) {
        if (weak)
            weak->displays().updateDisplay(id, [&](ChannelDisplaySettings& d) { d.peakHoldColor = c; });
    });

    addLabeledRow(QStringLiteral("Color"), color_);
    // Rows follow the traits' raw names. The handler below and indexOf() in refresh() both look
    // the index up in the cases of the same traits.
    for (auto raw : sonacore::EnumTraits<SpectrumViewMode>::raw)
        viewMode_->addItem(QString::fromUtf8(raw.data(), static_cast<int>(raw.size())));
    addLabeledRow(QStringLiteral("RTA view"), viewMode_);
    // Band resolutions come from allCases instead of the enum traits, so the handler and refresh()
    // must use that same list to translate the index.
    for (auto fraction : sonacore::allCases<sonacore::OctaveFraction>())
        resolution_->addItem(QString::fromStdString(sonacore::label(fraction)));
    addLabeledRow(QStringLiteral("Band resolution"), resolution_);
    rows()->addWidget(peakHold_);
    peakHoldColorRow_ = addLabeledRow(QStringLiteral("Peak hold color"), peakHoldColor_);

    auto* column = new QWidget(this);
    auto* cv = vbox(column, 2);
    cv->addWidget(normalized_);
    cv->addWidget(makeCaption(
        QStringLiteral(
            "Boosts the Line view and Spectrogram toward high frequencies to match a constant-%-bandwidth analyzer, "
            "instead of showing raw per-bin FFT energy. Bars, peak numbers and ring-out detection are unaffected."),
        column));
    rows()->addWidget(column);
    rows()->addWidget(target_);

    // activated is emitted for a choice by the user and not for setCurrentIndex(), so a value
    // mirrored by refresh() is not written back. The range test also drops -1, the index of an
    // empty selection.
    connect(viewMode_, &QComboBox::activated, this, [this](int index) {
        const auto& cases = sonacore::EnumTraits<SpectrumViewMode>::cases;
        if (index >= 0 && index < static_cast<int>(cases.size()))
            displayBinding(engine_, channelID_, &ChannelDisplaySettings::viewMode)
                .set(cases[static_cast<std::size_t>(index)]);
    });
    connect(resolution_, &QComboBox::activated, this, [this](int index) {
        const auto& cases = sonacore::allCases<sonacore::OctaveFraction>();
        if (index >= 0 && index < static_cast<int>(cases.size()))
            displayBinding(engine_, channelID_, &ChannelDisplaySettings::octaveFraction)
                .set(cases[static_cast<std::size_t>(index)]);
    });
    // clicked, unlike toggled, is not emitted by setChecked(), so this too carries nothing but the
    // user's own change.
    connect(peakHold_, &QCheckBox::clicked, this,
        [this](bool on) { displayBinding(engine_, channelID_, &ChannelDisplaySettings::showsPeakHold).set(on); });
    connect(normalized_, &QCheckBox::clicked, this,
        [this](bool on) { displayBinding(engine_, channelID_, &ChannelDisplaySettings::octaveNormalized).set(on); });
    refresh();
}

void ChannelDisplaySection::refresh()
{
    const ChannelDisplaySettings display = engine_.displays().display(channelID_);
    // Called without a test for an empty function, so the section's creator must pass a real
    // reader.
    color_->setColor(colorRead_());
    setIndex(*viewMode_, indexOf(display.viewMode));
    // Stays -1 if the stored fraction is not in the list, and the box then shows no selection
    // instead of a wrong resolution.
    int fractionIndex = -1;
    const auto& fractions = sonacore::allCases<sonacore::OctaveFraction>();
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        if (fractions[i] == display.octaveFraction)
            fractionIndex = static_cast<int>(i);
    }
    setIndex(*resolution_, fractionIndex);
    setChecked(*peakHold_, display.showsPeakHold);
    // The colour row follows the peak hold switch, and while that is off its tool tip tells the
    // user how to make the colour available.
    showEnabled(*peakHoldColorRow_, display.showsPeakHold);
    peakHoldColorRow_->setToolTip(
        display.showsPeakHold ? QString() : QStringLiteral("Turn on Show peak hold to change its color"));
    peakHoldColor_->setColor(peakHoldColorRead_());
    setChecked(*normalized_, display.octaveNormalized);
    target_->refresh();
}

// ---- Ring-Out

ChannelRingOutSection::ChannelRingOutSection(MeterEngine& engine, const QUuid& channelID, QWidget* parent)
    : FormSection(QStringLiteral("Ring-Out"), parent)
    , engine_(engine)
    , channelID_(channelID)
    , alerts_(new QCheckBox(QStringLiteral("Ring-Out alerts"), this))
    , column_(new QWidget(this))
    , sensitivity_(new QComboBox)
{
    rows()->addWidget(alerts_);
    auto* cv = vbox(column_, 2);
    auto* row = new QWidget(column_);
    auto* h = rowLayout(row);
    h->addWidget(new QLabel(QStringLiteral("Sensitivity"), row));
    h->addStretch(1);
    // The box was created in the initializer list, before this row existed, so it gets its parent
    // here.
    sensitivity_->setParent(row);
    sensitivity_->addItems({QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High")});
    h->addWidget(sensitivity_);
    cv->addWidget(row);
    cv->addWidget(makeCaption(
        QStringLiteral(
            "Low only flags clear, fast feedback build-ups; High warns earlier on slower or quieter ones but can be "
            "triggered by sustained notes. On by default for mics, off for digital feeds."),
        column_));
    rows()->addWidget(column_);

    // The two controls write to different places: the alerts switch to the channel registry, the
    // sensitivity to the channel's display settings. That is why refresh() also reads from both.
    connect(
        alerts_, &QCheckBox::clicked, this, [this](bool on) { engine_.channels().ringOutBinding(channelID_).set(on); });
    connect(sensitivity_, &QComboBox::activated, this, [this](int index) {
        using S = sonacore::RingOutDetector::Sensitivity;
        // In the order of the items Low, Normal and High added above. refresh() maps back with
        // fixed numbers, so a change of order must be made in all three places.
        constexpr std::array<S, 3> values{S::low, S::normal, S::high};
        if (index >= 0 && index < 3)
            displayBinding(engine_, channelID_, &ChannelDisplaySettings::ringOutSensitivity)
                .set(values[static_cast<std::size_t>(index)]);
    });
    refresh();
}

void ChannelRingOutSection::refresh()
{
    const ChannelInfo* info = engine_.channels().findChannelInfo(channelID_);
    // A channel the engine does not know reads as alerts off, which also puts the sensitivity
    // column in its off state.
    const bool on = info && info->ringOutEnabled;
    setChecked(*alerts_, on);
    using S = sonacore::RingOutDetector::Sensitivity;
    const S sensitivity = engine_.displays().display(channelID_).ringOutSensitivity;
    // Anything other than low or high selects row 1, "Normal".
    setIndex(*sensitivity_, sensitivity == S::low ? 0 : sensitivity == S::high ? 2 : 1);
    showEnabled(*column_, on);
}

// ---- Channel Window

ChannelWindowLayoutSection::ChannelWindowLayoutSection(
    ChannelDisplays& displays, OpenWindowAction openWindow, const QUuid& channelID, QWidget* footer, QWidget* parent)
    : FormSection(QStringLiteral("Channel Window"), parent)
    , displays_(displays)
    , openWindow_(std::move(openWindow))
    , channelID_(channelID)
    , orientation_(arrangementCombo<GraphOrientation>(nullptr))
    , order_(arrangementCombo<GraphOrder>(nullptr))
    , position_(arrangementCombo<LevelHistoryPosition>(nullptr))
{
    auto* toggles = new QWidget;
    auto* th = rowLayout(toggles, 10);
    const std::array<QString, 4> titles{
        QStringLiteral("SPL"), QStringLiteral("RTA"), QStringLiteral("Spectrogram"), QStringLiteral("History")};
    // Makes one checkbox for each module. The member pointer is copied into the lambda, so each
    // box keeps its own flag after the loop ends: the box at i = 1, "RTA", writes showsRTA and
    // leaves the other flags as they are.
    for (std::size_t i = 0; i < 4; ++i) {
        modules_[i] = new QCheckBox(titles[i], toggles);
        th->addWidget(modules_[i]);
        auto flag = moduleFlags[i];
        connect(modules_[i], &QCheckBox::clicked, this, [this, flag](bool on) {
            displays_.editWindowLayout(channelID_, [&](ChannelWindowLayout& l) { l.*flag = on; });
        });
    }
    addLabeledRow(QStringLiteral("Shows"), toggles);
    addLabeledRow(QStringLiteral("RTA & Spectrogram"), orientation_);
    addLabeledRow(QStringLiteral("Graph Order"), order_);
    addLabeledRow(QStringLiteral("Level History Position"), position_);
    // In this box and the two below, choosing row 0 stores an empty optional, which returns the
    // setting to "Same as Main Window".
    connect(orientation_, &QComboBox::activated, this, [this](int index) {
        displays_.editWindowLayout(
            channelID_, [&](ChannelWindowLayout& l) { l.graphOrientation = arrangementAt<GraphOrientation>(index); });
    });
    connect(order_, &QComboBox::activated, this, [this](int index) {
        displays_.editWindowLayout(
            channelID_, [&](ChannelWindowLayout& l) { l.graphOrder = arrangementAt<GraphOrder>(index); });
    });
    connect(position_, &QComboBox::activated, this, [this](int index) {
        displays_.editWindowLayout(channelID_,
            [&](ChannelWindowLayout& l) { l.levelHistoryPosition = arrangementAt<LevelHistoryPosition>(index); });
    });

    // Made after the rows above them, so that Tab reaches them after those rows.
    auto* buttons = new QWidget(this);
    open_ = new QPushButton(QStringLiteral("Open in Window"), buttons);
    reset_ = new QPushButton(QStringLiteral("Reset Layout"), buttons);
    auto* bh = rowLayout(buttons);
    bh->addWidget(open_);
    bh->addWidget(reset_);
    bh->addStretch(1);
    // The footer comes from the caller and becomes a child of the row, which then owns it. The
    // stretch added before it pushes it to the far end, away from the other two buttons.
    if (footer) {
        footer->setParent(buttons);
        bh->addWidget(footer);
    }
    rows()->addWidget(buttons);
    connect(open_, &QPushButton::clicked, this, [this] {
        // The action may be empty; the button then does nothing, where calling an empty function
        // would throw.
        if (openWindow_)
            openWindow_(QStringLiteral("channel"), channelID_);
    });
    connect(reset_, &QPushButton::clicked, this, [this] { displays_.resetWindowLayout(channelID_); });
    refresh();
}

void ChannelWindowLayoutSection::refresh()
{
    const ChannelWindowLayout layout = displays_.windowLayout(channelID_);
    const int shown = layout.visibleModuleCount();
    for (std::size_t i = 0; i < 4; ++i) {
        const bool on = layout.*moduleFlags[i];
        setChecked(*modules_[i], on);
        // Keeps at least one module in the window by locking the last one that is on. With only
        // RTA shown, its box is disabled and the other three stay usable; once History is switched
        // on as well, the count is 2 and the next refresh() unlocks RTA.
        modules_[i]->setEnabled(!(on && shown == 1));
    }
    setIndex(*orientation_, arrangementIndex(layout.graphOrientation));
    setIndex(*order_, arrangementIndex(layout.graphOrder));
    setIndex(*position_, arrangementIndex(layout.levelHistoryPosition));
    // There is something to reset only when the layout differs from a default one, so the button
    // is off for an untouched layout and again after a reset.
    reset_->setEnabled(!(layout == ChannelWindowLayout()));
}

} // namespace tonvista
