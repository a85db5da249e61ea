/*
 * Shows and edits how one channel is read: its unit, then either the loudness controls or the SPL
 * mode with its weightings. Clicks write to the engine's settings or the channel's display
 * settings; the bar's refresh reads them back into the controls when the settings or the
 * measurement report a change. The bar has no layout of its own: arrange places its parts in one
 * row, or in two when the width is too small. The size methods use the same measures, so they and
 * arrange must change together.
 */
#include "modules/splmeter/MetricControlBar.h"

#include "bindings/ChannelMenus.h"
#include "bindings/DisplayBinding.h"
#include "bindings/ReadoutUnit.h"
#include "engine/MeterEngine.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/CompactToggleButton.h"
#include "kit/SegmentedPicker.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <array>

namespace tonvista {

namespace {

// Between the items of a row, and between the two rows of a narrow bar.
constexpr int itemSpacing = 10;
constexpr int rowSpacing = 8;

using sonacore::LoudnessMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

// The headline values offered, in order.
constexpr std::array<LoudnessMetric, 3> readoutChoices{
    LoudnessMetric::momentary, LoudnessMetric::shortTerm, LoudnessMetric::integrated};

// The layout is installed on the holder, which then owns it, and addButton later finds it through
// holder->layout(). With zero margins a holder's size hint is just its items and their spacing.
QHBoxLayout* row(QWidget* holder, int spacing)
{
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    return layout;
}

// A vertical divider 20 points high in the grid-line colour.
QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 20);
    // A plain child widget paints no background by itself; without this the palette colour would
    // not show.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Theme::gridLine());
    line->setPalette(p);
    return line;
}

// The width a row gives a widget of fixed size: its ideal width, or its minimum where that is
// more.
int widthInRow(const QWidget& widget)
{
    // A picker whose ideal width is 120 but whose minimum is 150 takes 150 in its row.
    return std::max(widget.sizeHint().width(), widget.minimumWidth());
}

// The position in this list is the segment's index in the picker, so handler and refresh must both
// use it. Index 0 is dB SPL for a calibrated channel and dBFS for one that is not.
QList<ReadoutUnit> offeredUnits(bool calibrated)
{
    if (calibrated)
        return {ReadoutUnit::spl, ReadoutUnit::dbfs, ReadoutUnit::lufs};
    return {ReadoutUnit::dbfs, ReadoutUnit::lufs};
}

} // namespace

// ---- ReadoutUnitPicker

ReadoutUnitPicker::ReadoutUnitPicker(MeterEngine& engine, const QUuid& channelID, const QString& label, QWidget* parent)
    : QWidget(parent), engine_(engine), channelID_(channelID), picker_(new SegmentedPicker({}, this))
{
    auto* layout = row(this, 8);
    if (!label.isEmpty()) {
        title_ = new QLabel(label, this);
        layout->addWidget(title_);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // held at its ideal size
    }
    layout->addWidget(picker_);
    picker_->setToolTip(QStringLiteral("Read this channel in dB SPL, dBFS, or as program loudness (LUFS, EBU R128)"));
    connect(picker_, &SegmentedPicker::activated, this, [this](int index) {
        // The list is built again at the click, since the same index names different units with
        // and without calibration: 1 is dBFS in the one case and LUFS in the other.
        const QList<ReadoutUnit> units = offeredUnits(engine_.channelView(channelID_).isCalibrated());
        if (index >= 0 && index < units.size())
            setReadoutUnit(engine_.channels(), engine_.displays(), units[index], channelID_);
    });
    refresh();
}

// Refreshes even for an unchanged id; the bar relies on this to bring the picker up to date.
void ReadoutUnitPicker::setChannelID(const QUuid& id)
{
    channelID_ = id;
    refresh();
}

void ReadoutUnitPicker::refresh()
{
    const QList<ReadoutUnit> units = offeredUnits(engine_.channelView(channelID_).isCalibrated());
    QStringList labels;
    for (ReadoutUnit unit : units)
        labels << QString::fromLatin1(readoutUnitLabel(unit));
    // The segments are replaced only when the labels differ, and before the index is set, because
    // the index counts in the new list.
    if (labels != picker_->segments())
        picker_->setSegments(labels);
    picker_->setCurrentIndex(int(units.indexOf(readoutUnit(engine_, channelID_))));
}

// ---- LoudnessControls

LoudnessControls::LoudnessControls(MeterEngine& engine, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , headline_(new SegmentedPicker({QStringLiteral("M"), QStringLiteral("S"), QStringLiteral("I")}, this))
    , targetButton_(new BorderlessMenuButton(this))
    , targetMenu_(new QMenu(targetButton_))
{
    auto* layout = row(this, 10);
    headline_->setMinimumWidth(110); // wider where its labels need it
    headline_->setToolTip(QStringLiteral("Momentary (400 ms), Short-Term (3 s) or Integrated (since reset)"));
    layout->addWidget(headline_);
    targetButton_->setFont(uiFont(11));
    targetButton_->setLabelColor(Theme::primaryText());
    targetButton_->setToolTip(QStringLiteral("Loudness target"));
    targetButton_->setMenu(targetMenu_);
    layout->addWidget(targetButton_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(headline_, &SegmentedPicker::activated, this, [this](int index) {
        if (index >= 0 && index < int(readoutChoices.size()))
            engine_.settings().loudnessReadout.set(readoutChoices[std::size_t(index)]);
    });
    // Filled each time it opens, so the marks show the target in force at that moment.
    connect(targetMenu_, &QMenu::aboutToShow, this, &LoudnessControls::fillTargetMenu);
    refresh();
}

void LoudnessControls::refresh()
{
    const auto it = std::find(readoutChoices.begin(), readoutChoices.end(), engine_.settings().loudnessReadout());
    // A stored headline that is not among the three choices, such as a maximum, gives -1 and so
    // matches no segment.
    headline_->setCurrentIndex(it == readoutChoices.end() ? -1 : int(it - readoutChoices.begin()));
    targetButton_->setText(menuItemText(engine_.settings().loudnessTarget().name));
}

void LoudnessControls::fillTargetMenu()
{
    // Deletes the actions of the last opening, and their connections with them.
    targetMenu_->clear();
    const LoudnessTarget current = engine_.settings().loudnessTarget();
    bool matched = false;
    for (const LoudnessTarget& preset : LoudnessTarget::presets()) {
        QAction* item = targetMenu_->addAction(menuItemText(preset.name));
        item->setCheckable(true);
        const bool chosen = preset == current;
        matched = matched || chosen;
        item->setChecked(chosen);
        // The preset is captured by value, so the action does not depend on the loop's reference.
        // Choosing the target already in force stores nothing.
        connect(item, &QAction::triggered, this, [this, preset, chosen] {
            if (!chosen)
                engine_.settings().loudnessTarget.set(preset);
        });
    }
    if (!matched) {
        // A target edited in the settings window: listed under the presets, always marked.
        targetMenu_->addSeparator();
        QAction* item = targetMenu_->addAction(menuItemText(current.name));
        item->setCheckable(true);
        item->setChecked(true);
        // A click on a checkable action toggles it, so the mark is put back. The action is the
        // connection's context, which ends the connection when the menu is cleared.
        connect(item, &QAction::triggered, item, [item] { item->setChecked(true); });
    }
    targetMenu_->addSeparator();
    targetMenu_->addAction(QStringLiteral("Edit targets in Settings > Loudness"))->setEnabled(false);
}

// ---- MetricControlBar

MetricControlBar::MetricControlBar(MeterEngine& engine, std::optional<QUuid> fixedChannelID, QWidget* parent)
    : QWidget(parent), engine_(engine), fixedChannelID_(fixedChannelID), pickers_(new QWidget(this))
{
    auto* layout = row(pickers_, itemSpacing);
    if (!fixedChannelID_) {
        // The channel picker's callbacks hold a guarded pointer: once the engine is gone, reading
        // gives the main channel and writing does nothing.
        QPointer<MeterEngine> weak(&engine);
        channelPicker_ = new ChannelPickerMenu(engine,
            {[weak] { return weak ? weak->settings().splMeterChannelID() : UUID::main; },
                [weak](const QUuid& id) {
                    if (weak)
                        weak->settings().splMeterChannelID.set(id);
                }},
            pickers_);
        layout->addWidget(channelPicker_);
    }
    // channelID() works here because engine_ and fixedChannelID_ are set in the initializer list.
    // The empty label gives the picker its fixed size.
    unitPicker_ = new ReadoutUnitPicker(engine, channelID(), {}, pickers_);
    layout->addWidget(unitPicker_);
    divider_ = divider(this);

    loudness_ = new LoudnessControls(engine, this);

    splControls_ = new QWidget(this);
    auto* spl = row(splControls_, 10);
    modePicker_
        = new SegmentedPicker({QStringLiteral("SPL"), QStringLiteral("Peak"), QStringLiteral("Leq")}, splControls_);
    modePicker_->setMinimumWidth(150); // wider where its labels need it
    spl->addWidget(modePicker_);
    connect(modePicker_, &SegmentedPicker::activated, this, [this](int index) {
        // The segment's index is cast straight to the mode, and refresh casts back, so the
        // segments must stay in the order of MetricMode's values.
        displayBinding(engine_, channelID(), &ChannelDisplaySettings::metricMode).set(static_cast<MetricMode>(index));
    });

    // The channel is looked up at each click, not when the button is made, so the buttons follow a
    // change of channel. A button's place in `list` is the order of creation, which refresh relies
    // on.
    const auto addButton = [this](QWidget* holder, QList<CompactToggleButton*>& list, const QString& label,
                               std::function<void(ChannelDisplaySettings&)> edit) {
        auto* button = new CompactToggleButton(label, false, holder);
        holder->layout()->addWidget(button);
        list << button;
        connect(button, &CompactToggleButton::clicked, this, [this, edit = std::move(edit)] {
            engine_.displays().updateDisplay(channelID(), edit); // an unchanged value stores nothing
        });
    };
    // The list becomes A, C, Z, then the two time weightings; the divider between them is in the
    // row but not in the list.
    splRow_ = new QWidget(splControls_);
    row(splRow_, 6);
    for (Weighting w : {Weighting::a, Weighting::c, Weighting::z})
        addButton(splRow_, splButtons_, QString::fromLatin1(sonacore::rawValue(w)),
            [w](ChannelDisplaySettings& d) { d.splWeighting = w; });
    splRow_->layout()->addWidget(divider(splRow_));
    for (TimeWeighting t : {TimeWeighting::fast, TimeWeighting::slow})
        addButton(splRow_, splButtons_, QString::fromLatin1(sonacore::rawValue(t)).left(1),
            [t](ChannelDisplaySettings& d) { d.splTimeWeighting = t; });
    spl->addWidget(splRow_);

    peakRow_ = new QWidget(splControls_);
    row(peakRow_, 6);
    for (Weighting w : {Weighting::c, Weighting::z})
        addButton(peakRow_, peakButtons_, QString::fromLatin1(sonacore::rawValue(w)),
            [w](ChannelDisplaySettings& d) { d.peakWeighting = w; });
    spl->addWidget(peakRow_);

    leqText_ = new QLabel(splControls_);
    leqText_->setFont(uiFont(10));
    QPalette p = leqText_->palette();
    p.setColor(QPalette::WindowText, Theme::axisText());
    leqText_->setPalette(p);
    spl->addWidget(leqText_);
    // At its natural width at most, down to its minimum; as tall as its rows at its width.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Without this flag a parent's layout would not ask heightForWidth, and the second row would
    // get no room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    connect(&engine.settings(), &EngineSettings::changed, this, &MetricControlBar::refresh);
    // A start can change whether the channel is calibrated (its calibration holds only for
    // the device it was made on).
    connect(&engine.measurement(), &Measurement::changed, this, &MetricControlBar::refresh);
    // Comes last, because it touches the child widgets made above and then arranges them.
    refresh();
}

// Asks isHidden, not isVisible: a child is not visible until its window is shown, while the hidden
// flag set by refresh already holds before that.
QWidget* MetricControlBar::rest() const
{
    return loudness_->isHidden() ? splControls_ : loudness_;
}

// The widest form of any mode, with hidden rows counted through their size hints. With a mode
// picker of 150 and rows of 120, 60 and 170, the last gives 150 + 10 + 170 = 330, which wins over
// loudness controls of 220.
int MetricControlBar::restWidth() const
{
    int widest = loudness_->sizeHint().width();
    for (const QWidget* after : std::initializer_list<const QWidget*>{splRow_, peakRow_, leqText_})
        widest = std::max(widest, widthInRow(*modePicker_) + itemSpacing + after->sizeHint().width());
    return widest;
}

int MetricControlBar::restHeight() const
{
    int tallest = std::max(loudness_->sizeHint().height(), modePicker_->sizeHint().height());
    for (const QWidget* after : std::initializer_list<const QWidget*>{splRow_, peakRow_, leqText_})
        tallest = std::max(tallest, after->sizeHint().height());
    return tallest;
}

// The width reserves the widest mode, so changing mode need not change it: pickers of 200, two
// gaps of 10, a divider of 1 and 330 make 551. The height follows the controls now shown.
QSize MetricControlBar::sizeHint() const
{
    const QSize lead = pickers_->sizeHint();
    const QSize tail = rest()->sizeHint();
    return {lead.width() + 2 * itemSpacing + divider_->width() + std::max(restWidth(), tail.width()),
        std::max({lead.height(), tail.height(), divider_->height()})};
}

QSize MetricControlBar::minimumSizeHint() const
{
    // The widest second row of any mode: the loudness controls, or the metric mode picker
    // with the widest of the rows that follow it.
    int spl = 0;
    for (const QWidget* after : std::initializer_list<const QWidget*>{splRow_, peakRow_, leqText_})
        spl = std::max(spl, after->sizeHint().width());
    spl += widthInRow(*modePicker_) + itemSpacing;
    // (The channel picker gives way to its narrowest: no channel's name widens the bar.)
    const int width = std::max({pickers_->minimumSizeHint().width(), loudness_->sizeHint().width(), spl});
    // Zero is narrower than any size hint here, so this is the height of the two-row form.
    return {width, heightForWidth(0)};
}

// Leaves the controls now shown out of the sum, so a change of mode alone does not change the
// answer. Pickers 24 high and a tallest part of 22 give 24 + 8 + 22 = 54 wrapped, and 24 in one
// row.
int MetricControlBar::tallestHeightForWidth(int width) const
{
    // What follows the pickers in each unit or mode: the loudness controls, or the mode
    // picker with the row of that mode.
    const int widest = restWidth();
    const int tallest = restHeight();
    const QSize lead = pickers_->sizeHint();
    if (width < lead.width() + 2 * itemSpacing + divider_->width() + widest)
        return lead.height() + rowSpacing + tallest;
    return std::max({lead.height(), tallest, divider_->height()});
}

// The one test for one row or two, used by heightForWidth and arrange so that the height asked for
// fits the placement. With a hint of 551, a width of 551 stays in one row and 550 wraps.
bool MetricControlBar::wrapsAt(int width) const
{
    return width < sizeHint().width();
}

int MetricControlBar::heightForWidth(int width) const
{
    if (!wrapsAt(width))
        return sizeHint().height();
    return pickers_->sizeHint().height() + rowSpacing + rest()->sizeHint().height();
}

void MetricControlBar::arrange()
{
    const QSize lead = pickers_->sizeHint();
    const QSize tail = rest()->sizeHint();
    const int w = width();
    if (wrapsAt(w)) {
        divider_->hide();
        const int leadWidth = std::min(lead.width(), w);
        pickers_->setGeometry((w - leadWidth) / 2, 0, leadWidth, lead.height());
        // The second row starts where it does in every mode.
        const int slot = std::min(std::max(restWidth(), tail.width()), w);
        rest()->setGeometry((w - slot) / 2, lead.height() + rowSpacing, std::min(tail.width(), w), tail.height());
        return;
    }
    const int h = height();
    // With a width of 651 and a hint of 551 the pickers start at 50; if they are 200 wide, the
    // divider stands at 260 and the controls at 271.
    int x = std::max(0, (w - sizeHint().width()) / 2);
    pickers_->setGeometry(x, (h - lead.height()) / 2, lead.width(), lead.height());
    x += lead.width() + itemSpacing;
    divider_->setGeometry(x, (h - divider_->height()) / 2, divider_->width(), divider_->height());
    divider_->show();
    x += divider_->width() + itemSpacing;
    rest()->setGeometry(x, (h - tail.height()) / 2, tail.width(), tail.height());
}

void MetricControlBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Qt posts a layout request to a parent without a layout when a child's size hint changes. The
// event still goes on to the base class.
bool MetricControlBar::event(QEvent* event)
{
    // A part changed its size (another unit, mode or target name): placed again, and the
    // panel told.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange();
    }
    return QWidget::event(event);
}

// A fixed channel wins; otherwise the stored choice is resolved by the engine's channels on each
// call, so the id is not kept between calls.
QUuid MetricControlBar::channelID() const
{
    if (fixedChannelID_)
        return *fixedChannelID_;
    return engine_.channels().shownChannelID(engine_.settings().splMeterChannelID());
}

void MetricControlBar::refresh()
{
    const QUuid id = channelID();
    if (channelPicker_) {
        channelPicker_->refresh();
        // With fewer than two active channels there is nothing to choose, so the picker is hidden.
        channelPicker_->setVisible(engine_.channels().activeChannelInfos().size() >= 2);
    }
    unitPicker_->setChannelID(id);
    const ChannelInfo* info = engine_.channels().findChannelInfo(id);
    // A channel that is not found counts as not measuring loudness and gets the SPL controls.
    const bool loud = info && info->measuresLoudness;
    // One of the two is shown and the other hidden; rest() depends on exactly that.
    loudness_->setVisible(loud);
    splControls_->setVisible(!loud);
    if (loud) {
        loudness_->refresh();
        updateGeometry();
        arrange();
        // The SPL controls are hidden now and keep their old state until a refresh for a channel
        // that does not measure loudness sets them again.
        return;
    }
    const ChannelDisplaySettings d = engine_.displays().display(id);
    modePicker_->setCurrentIndex(static_cast<int>(d.metricMode));
    splRow_->setVisible(d.metricMode == MetricMode::spl);
    peakRow_->setVisible(d.metricMode == MetricMode::peak);
    leqText_->setVisible(d.metricMode == MetricMode::leq);
    // In the order in which the constructor added the buttons. A further SPL button needs a
    // further entry here, since the loop runs over the buttons.
    const std::array<bool, 5> splSelected{d.splWeighting == Weighting::a, d.splWeighting == Weighting::c,
        d.splWeighting == Weighting::z, d.splTimeWeighting == TimeWeighting::fast,
        d.splTimeWeighting == TimeWeighting::slow};
    for (int i = 0; i < splButtons_.size(); ++i)
        splButtons_[i]->setSelected(splSelected[std::size_t(i)]);
    peakButtons_[0]->setSelected(d.peakWeighting == Weighting::c);
    peakButtons_[1]->setSelected(d.peakWeighting == Weighting::z);
    leqText_->setText(QString::fromLatin1(sonacore::rawValue(engine_.settings().leqWeighting()))
        + QStringLiteral(" \u00b7 configured in Settings"));
    // After the visibility and text changes, because the size hints used by the parent and by
    // arrange depend on them.
    updateGeometry();
    arrange();
}

} // namespace tonvista
