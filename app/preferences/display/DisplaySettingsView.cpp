/*
 * Builds the controls of the display tab once, then keeps them in step with the engine by a
 * one-way loop. A handler copies the stored setting, changes the copy and assigns it; the changed
 * signal then leads back to refresh or refreshPresets, which bring the widgets in line with what
 * is stored. Values are put into switches and sliders with their signals blocked, so a refresh
 * does not become a new edit. Rows live in maps keyed by identifier or name, beside an order
 * vector that must list the same keys. The free functions at the top hold the ramp's arithmetic
 * and touch no widget.
 */
#include "preferences/display/DisplaySettingsView.h"

#include "engine/MeterEngine.h"
#include "kit/SymbolIcon.h"
#include "kit/Theme.h"
#include "modules/spectrogram/SpectrogramView.h"
#include "preferences/form/SettingsForm.h"
#include "preferences/form/SharedSettingsState.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

// The system red of destructive buttons.
QColor destructiveRed()
{
    return Theme::systemRed();
}

// The inverse of the division in the slider's handler in makeStopRow: 0.25 becomes step 2500, and
// step 2500 is stored as 0.25 again. Positions outside 0 … 1 are shown at the nearer end.
int sliderValue(double position)
{
    // NaN passes through std::clamp unchanged and std::lround has no defined result for it, so it
    // is caught first. Infinities take this exit too: +infinity shows at the left end, not the
    // right.
    if (!std::isfinite(position))
        return 0;
    return static_cast<int>(std::lround(std::clamp(position, 0.0, 1.0) * stopSliderSteps));
}

} // namespace

std::vector<SpectrogramColorStop> sortedStops(const std::vector<SpectrogramColorStop>& stops)
{
    // Sorting a copy leaves the caller's list in its stored order, which is the order that gets
    // written back.
    std::vector<SpectrogramColorStop> sorted = stops;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const SpectrogramColorStop& a, const SpectrogramColorStop& b) { return a.position < b.position; });
    return sorted;
}

QString dbLabel(double position, const SpectrogramRanges& ranges, RTAScale scale)
{
    const SpectrogramRange& range = scale == RTAScale::dbfs ? ranges.dbfs : ranges.spl;
    // With a floor of -60 and a ceiling of 0, position 0.5 gives -30. Position 0.995 gives -0.3,
    // which rounds to negative zero; adding 0.0 turns that into plain zero, so the text has no
    // minus sign.
    const double level = std::round(range.floorDB + position * (range.ceilingDB - range.floorDB)) + 0.0; // never -0
    const QString unit = scale == RTAScale::dbfs ? QStringLiteral("dBFS") : QStringLiteral("dB");
    // Tested on the result, so one check covers a bad position as well as a bad floor or ceiling.
    if (!std::isfinite(level))
        return QStringLiteral("\u2014");
    return QString::number(level, 'f', 0) + QLatin1Char(' ') + unit;
}

std::vector<SpectrogramColorStop> withAddedColorStop(const std::vector<SpectrogramColorStop>& stops)
{
    // The new stop is appended to the list in its stored order; the sorted copy below serves only
    // to find the gap.
    std::vector<SpectrogramColorStop> result = stops;
    const std::vector<SpectrogramColorStop> sorted = sortedStops(stops);
    // With no stop or a single one there is no pair of neighbours to measure, so the middle of the
    // ramp is used.
    if (sorted.size() < 2) {
        result.push_back({QUuid::createUuid(), 0.5, {1.0, 1.0, 1.0, 1.0}});
        return result;
    }
    // Below any gap between sorted finite positions, so the first pair is taken even when all the
    // stops share one position and each gap is 0.
    double bestGap = -1.0;
    double start = 0.0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const double gap = sorted[i].position - sorted[i - 1].position;
        if (gap > bestGap) { // strictly: the first of equal gaps wins
            bestGap = gap;
            start = sorted[i - 1].position;
        }
    }
    // Stops at 0, 0.2, 0.7 and 1 have gaps of 0.2, 0.5 and 0.3; the search ends with start 0.2 and
    // bestGap 0.5, so the new stop goes to 0.45.
    const double position = start + bestGap * 0.5;
    // The ramp is sampled from the list as it was before the addition. Its channels run to 255
    // while a stop's run to 1, hence the divisions below: 51 becomes 0.2.
    const spectrogram::RGB rgb = SpectrogramView::colorForT(position, stops);
    result.push_back({QUuid::createUuid(), position, {rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0, 1.0}});
    return result;
}

// The order inside matters: the widgets must exist before the refresh calls at the end use them,
// and finish() comes after the last section because it closes the column with a stretch.
DisplaySettingsView::DisplaySettingsView(MeterEngine& engine, TextFieldStore& text, QWidget* parent)
    : QWidget(parent), engine_(engine), text_(text), form_(new SettingsForm(this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form_);
    EngineSettings& settings = engine_.settings();

    // ---- SPL Meter
    QVBoxLayout* spl = form_->addSection(QStringLiteral("SPL Meter"));
    clock_ = new QCheckBox(QStringLiteral("Show clock instead of SPL meter"));
    // toggled also fires when code changes the switch, which is why refresh() blocks the signal
    // while it sets the state.
    connect(clock_, &QCheckBox::toggled, this, [this](bool on) { engine_.settings().splReadoutShowsClock.set(on); });
    spl->addWidget(clock_);
    spl->addWidget(settingsCaption(QStringLiteral(
        "Replaces the whole SPL meter module \u2014 value, Min/Max, and Reset \u2014 with a live clock, wherever that "
        "module is placed. Also toggled from the app menu or Ctrl+Shift+C.")));
    levelBar_ = new QCheckBox(QStringLiteral("Show level bar in SPL meter"));
    connect(
        levelBar_, &QCheckBox::toggled, this, [this](bool on) { engine_.settings().splMeterShowsLevelBar.set(on); });
    spl->addWidget(levelBar_);
    spl->addWidget(settingsCaption(QStringLiteral(
        "A bar under the readout in the channel's units: a peak meter with a held peak line in dBFS (or dB SPL when "
        "calibrated, topping out where the input clips), or Momentary loudness with Short-Term and the loudness "
        "target in LUFS.")));
    spl->addWidget(settingsCaption(QStringLiteral(
        "Readout units, the RTA's view, band resolution, peak hold, ring-out sensitivity and target curve are set per "
        "channel, in each channel's Display section in the Audio tab.")));

    // ---- Spectrogram
    QVBoxLayout* ramp = form_->addSection(QStringLiteral("Spectrogram"));
    // The stop rows get a layout of their own, so that an index in it equals the row's place in
    // the ramp; refreshStops relies on that.
    stopsLayout_ = new QVBoxLayout;
    stopsLayout_->setSpacing(6);
    ramp->addLayout(stopsLayout_);
    auto* buttons = new QHBoxLayout;
    addColor_ = new QPushButton(symbolIcon(Symbol::plusCircle, Theme::primaryText()), QStringLiteral("Add Color"));
    connect(addColor_, &QPushButton::clicked, this, &DisplaySettingsView::addColorStop);
    reset_ = new QPushButton(QStringLiteral("Reset to Default"));
    connect(reset_, &QPushButton::clicked, this,
        [this] { engine_.settings().spectrogramColorStops.set(SpectrogramView::defaultColorStops()); });
    buttons->addWidget(addColor_);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    ramp->addLayout(buttons);
    ramp->addWidget(settingsCaption(QStringLiteral(
        "Each slider sets the dB level (between the toolbar's Floor/Ceiling) where that color kicks in \u2014 drag a "
        "stop's slider to change where it sits, or its swatch to change its color. Add Color inserts a new stop into "
        "the ramp's widest gap; the minus button removes a stop.")));

    // ---- Spectrogram Color Presets
    QVBoxLayout* presets = form_->addSection(QStringLiteral("Spectrogram Color Presets"));
    noPresets_ = settingsCaption(
        QStringLiteral("No saved presets yet. Dial in a ramp above, then save it below to recall it later."));
    presets->addWidget(noPresets_);
    presetsLayout_ = new QVBoxLayout;
    presetsLayout_->setSpacing(6);
    presets->addLayout(presetsLayout_);
    auto* saveRow = new QHBoxLayout;
    presetName_ = new QLineEdit;
    presetName_->setPlaceholderText(QStringLiteral("Preset name"));
    presetName_->setAccessibleName(QStringLiteral("Preset name"));
    // textEdited reports typing only, not setText, so refreshPresetName can fill the field without
    // writing to the store again.
    connect(
        presetName_, &QLineEdit::textEdited, this, [this](const QString& t) { text_.setNewSpectrogramPresetName(t); });
    savePreset_ = new QPushButton(QStringLiteral("Save Current as Preset"));
    connect(savePreset_, &QPushButton::clicked, this, [this] {
        // Copied by value because the store is cleared further down. Trimming only decides whether
        // there is a name at all; the name is passed on as it was typed.
        const QString typed = text_.newSpectrogramPresetName();
        if (typed.trimmed().isEmpty())
            return;
        engine_.saveSpectrogramColorPreset(typed.toStdString());
        // Clearing the store, not the field, lets refreshPresetName empty the field and update the
        // button along the usual path.
        text_.setNewSpectrogramPresetName({});
        // The button is disabled now: the focus goes back to the empty field, where the
        // next name is typed, instead of jumping (and scrolling the form) elsewhere.
        presetName_->setFocus(Qt::OtherFocusReason);
    });
    // Return goes through the button, so both ways of saving share one handler, and click() does
    // nothing while the button is disabled.
    connect(presetName_, &QLineEdit::returnPressed, savePreset_, &QPushButton::click);
    saveRow->addWidget(presetName_, 1);
    saveRow->addWidget(savePreset_);
    presets->addLayout(saveRow);
    presets->addWidget(
        settingsCaption(QStringLiteral("Saving under a name that already exists overwrites that preset.")));
    form_->finish();

    // Presets have their own branch because they touch no stop row. The other keys share one full
    // refresh, which is cheap since existing rows are updated in place.
    connect(&settings, &EngineSettings::changed, this, [this](SettingKey key) {
        switch (key) {
        case SettingKey::spectrogramColorPresets:
            refreshPresets();
            break;
        default:
            refresh(); // the stops, the switches and the main input's scale for the level texts
            break;
        }
    });
    connect(&text_, &TextFieldStore::newSpectrogramPresetNameChanged, this, &DisplaySettingsView::refreshPresetName);
    // The signals report later changes only, so the state at opening is loaded by hand.
    refresh();
    refreshPresets();
    refreshPresetName();
}

QString DisplaySettingsView::dbLabel(double position) const
{
    // Read anew at each call, so a changed floor, ceiling or scale of the main input shows at the
    // next refresh.
    const ChannelView main = engine_.channelView(UUID::main);
    // The namespace must be spelled out: inside the class the member of the same name hides the
    // free function.
    return tonvista::dbLabel(position, main.spectrogramRanges(), main.rtaScale());
}

void DisplaySettingsView::addColorStop()
{
    // No row is created here; it appears when the changed signal reaches refreshStops.
    engine_.settings().spectrogramColorStops.set(withAddedColorStop(engine_.settings().spectrogramColorStops()));
}

void DisplaySettingsView::editStop(const QUuid& id, const std::function<void(SpectrogramColorStop&)>& edit)
{
    // The setting is assigned as a whole list, so one stop is edited in a private copy that is
    // then moved in.
    std::vector<SpectrogramColorStop> stops = engine_.settings().spectrogramColorStops();
    const auto it
        = std::find_if(stops.begin(), stops.end(), [&id](const SpectrogramColorStop& s) { return s.id == id; });
    if (it == stops.end())
        return;
    edit(*it);
    engine_.settings().spectrogramColorStops.set(std::move(stops));
}

void DisplaySettingsView::refresh()
{
    const EngineSettings& settings = engine_.settings();
    {
        // Without the blockers setChecked would emit toggled, and the value just read would be
        // written to the engine again.
        const QSignalBlocker a(clock_), b(levelBar_);
        clock_->setChecked(settings.splReadoutShowsClock());
        levelBar_->setChecked(settings.splMeterShowsLevelBar());
    }
    refreshStops();
}

// Creates the widgets and their handlers but sets no colour, position or level; refreshStops fills
// those in. The handlers capture the identifier, not an index or a pointer, because the list is
// replaced at each edit and its order can change.
DisplaySettingsView::StopRow DisplaySettingsView::makeStopRow(const QUuid& id)
{
    StopRow r;
    r.row = new QWidget;
    auto* line = new QHBoxLayout(r.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    r.color = new ColorWell;
    // The colour well hands this writer to the shared colour panel, which is not part of the row.
    // It therefore captures the engine through a guarded pointer instead of this view, and gives
    // up if the engine is gone.
    QPointer<MeterEngine> weak(&engine_);
    r.color->setWriter([weak, id](const sonacore::RGBAColor& color) {
        if (!weak)
            return;
        // The same steps as editStop, repeated here because calling that method would need the
        // view.
        std::vector<SpectrogramColorStop> stops = weak->settings().spectrogramColorStops();
        const auto it
            = std::find_if(stops.begin(), stops.end(), [&id](const SpectrogramColorStop& s) { return s.id == id; });
        if (it == stops.end())
            return; // removed meanwhile
        it->color = color;
        weak->settings().spectrogramColorStops.set(std::move(stops));
    });
    r.position = new QSlider(Qt::Horizontal);
    r.position->setRange(0, stopSliderSteps);
    r.position->setAccessibleName(QStringLiteral("Stop position"));
    guardWheel(*r.position);
    // Fires for each step of a drag, so the ramp follows the slider live. The refresh this sets
    // off leaves a slider that is held down alone.
    connect(r.position, &QSlider::valueChanged, this, [this, id](int value) {
        editStop(id, [value](SpectrogramColorStop& s) { s.position = static_cast<double>(value) / stopSliderSteps; });
    });
    r.level = new QLabel;
    r.level->setTextFormat(Qt::PlainText);
    r.level->setFont(settingsCaptionFont());
    r.level->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::axisText().name()));
    // A fixed width keeps the sliders of all rows equally long, whatever the length of the level
    // text.
    r.level->setFixedWidth(60);
    r.level->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r.remove = new QToolButton;
    r.remove->setAutoRaise(true);
    r.remove->setIcon(symbolIcon(Symbol::minusCircle, destructiveRed()));
    r.remove->setToolTip(QStringLiteral("Remove this color"));
    connect(r.remove, &QToolButton::clicked, this, [this, id] {
        std::vector<SpectrogramColorStop> stops = engine_.settings().spectrogramColorStops();
        // Counted again at the moment of the click, on the engine's current list: with three stops
        // one may go, with two nothing happens.
        if (stops.size() < 3)
            return; // the ramp keeps two stops
        std::erase_if(stops, [&id](const SpectrogramColorStop& s) { return s.id == id; });
        engine_.settings().spectrogramColorStops.set(std::move(stops));
    });
    line->addWidget(r.color, 0, Qt::AlignVCenter);
    line->addWidget(r.position, 1, Qt::AlignVCenter);
    line->addWidget(r.level, 0, Qt::AlignVCenter);
    line->addWidget(r.remove, 0, Qt::AlignVCenter);
    return r;
}

// Works in three passes: drop the rows whose stop is gone, create or update the rest, then put
// them in position order. Widgets that are still needed are never recreated.
void DisplaySettingsView::refreshStops()
{
    const std::vector<SpectrogramColorStop>& stops = engine_.settings().spectrogramColorStops();
    const std::vector<SpectrogramColorStop> sorted = sortedStops(stops);
    // One row per identifier, at its first stop in position order.
    std::vector<QUuid> order;
    // The pointers refer to elements of the sorted copy, which must stay unchanged until the
    // function ends.
    std::map<QUuid, const SpectrogramColorStop*> shown;
    for (const SpectrogramColorStop& stop : sorted)
        if (shown.emplace(stop.id, &stop).second)
            order.push_back(stop.id);

    for (auto it = stopRows_.begin(); it != stopRows_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        stopsLayout_->removeWidget(it->second.row);
        // Deletion waits for the event loop, so the row is hidden now or it would stay visible
        // outside the layout until then.
        it->second.row->hide();
        it->second.row->deleteLater(); // its own remove button may be what got us here
        it = stopRows_.erase(it);
    }
    const bool canRemove = stops.size() >= 3;
    for (const QUuid& id : order) {
        auto found = stopRows_.find(id);
        // A new row is not in the layout yet. Its identifier also makes order differ from
        // stopOrder_, so the last pass is sure to run and insert it.
        if (found == stopRows_.end())
            found = stopRows_.emplace(id, makeStopRow(id)).first;
        const StopRow& r = found->second;
        const SpectrogramColorStop& stop = *shown.at(id);
        r.color->setColor(stop.color);
        // While the slider is held its own value is the source of the edit, so it is not moved
        // under the mouse; the level text is still updated.
        if (!r.position->isSliderDown()) {
            // An unblocked setValue would store the rounded position: 0.33333 shows as step 3333
            // and would come back as 0.3333.
            const QSignalBlocker blocker(r.position);
            r.position->setValue(sliderValue(stop.position));
        }
        r.level->setText(dbLabel(stop.position));
        showEnabled(*r.remove, canRemove);
    }
    // Edits that keep the order, such as a new colour, skip the layout work altogether.
    if (order != stopOrder_) {
        // Moved into place, not rebuilt: a row being dragged keeps its drag.
        for (std::size_t i = 0; i < order.size(); ++i) {
            QWidget* row = stopRows_.at(order[i]).row;
            // Rows before i are already in place, so moving this one to i is enough. From A B C to
            // C A B, only C is moved; A and B are then found at 1 and 2.
            if (stopsLayout_->indexOf(row) != static_cast<int>(i)) {
                stopsLayout_->removeWidget(row);
                stopsLayout_->insertWidget(static_cast<int>(i), row);
            }
        }
        stopOrder_ = std::move(order);
    }
}

DisplaySettingsView::PresetRow DisplaySettingsView::makePresetRow(const QString& name)
{
    PresetRow r;
    r.row = new QWidget;
    auto* line = new QHBoxLayout(r.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    r.name = new QLabel(name);
    r.name->setTextFormat(Qt::PlainText);
    r.apply = new QPushButton(QStringLiteral("Apply"));
    const std::string key = name.toStdString();
    // The preset is looked up by name at the click, so a row that stayed through an overwrite
    // applies the newly saved stops. If the name is gone, nothing happens.
    connect(r.apply, &QPushButton::clicked, this, [this, key] {
        for (const SpectrogramColorPreset& preset : engine_.settings().spectrogramColorPresets())
            if (preset.name == key) {
                engine_.settings().spectrogramColorStops.set(preset.stops);
                return;
            }
    });
    r.remove = new QToolButton;
    r.remove->setAutoRaise(true);
    r.remove->setIcon(symbolIcon(Symbol::trash, destructiveRed()));
    r.remove->setToolTip(QStringLiteral("Delete this preset"));
    connect(r.remove, &QToolButton::clicked, this, [this, key] {
        for (const SpectrogramColorPreset& preset : engine_.settings().spectrogramColorPresets())
            if (preset.name == key) {
                // Passing a copy keeps the argument independent of the list it is deleted from,
                // and returning at once avoids stepping the loop over a changed list.
                engine_.deleteSpectrogramColorPreset(SpectrogramColorPreset(preset));
                return;
            }
    });
    line->addWidget(r.name, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(r.apply, 0, Qt::AlignVCenter);
    line->addWidget(r.remove, 0, Qt::AlignVCenter);
    return r;
}

void DisplaySettingsView::refreshPresets()
{
    // The names in stored order, each once, since the rows are keyed by name. A linear search is
    // enough for a short list.
    std::vector<QString> order;
    for (const SpectrogramColorPreset& preset : engine_.settings().spectrogramColorPresets()) {
        const QString name = QString::fromStdString(preset.name);
        if (std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    }
    // The same reconciliation as for the stops: rows without a preset go, the others keep their
    // widgets.
    for (auto it = presetRows_.begin(); it != presetRows_.end();) {
        if (std::find(order.begin(), order.end(), it->first) != order.end()) {
            ++it;
            continue;
        }
        presetsLayout_->removeWidget(it->second.row);
        it->second.row->hide();
        it->second.row->deleteLater();
        it = presetRows_.erase(it);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto found = presetRows_.find(order[i]);
        if (found == presetRows_.end())
            found = presetRows_.emplace(order[i], makePresetRow(order[i])).first;
        QWidget* row = found->second.row;
        if (presetsLayout_->indexOf(row) != static_cast<int>(i)) {
            presetsLayout_->removeWidget(row);
            presetsLayout_->insertWidget(static_cast<int>(i), row);
        }
    }
    // Stored only after each name has its row, because presetRows() looks the names up with at(),
    // which throws for a missing key.
    presetOrder_ = std::move(order);
    noPresets_->setVisible(presetOrder_.empty());
}

void DisplaySettingsView::refreshPresetName()
{
    const QString& typed = text_.newSpectrogramPresetName();
    // When the change came from typing here, the texts already match and are left alone; setText
    // would move the cursor to the end.
    if (presetName_->text() != typed) {
        const QSignalBlocker blocker(presetName_);
        presetName_->setText(typed);
    }
    // The same test as in the save handler, so a name of spaces alone does not enable the button.
    showEnabled(*savePreset_, !typed.trimmed().isEmpty());
}

// Returns copies of the pointer sets, not of the widgets. The pointers hold only until a refresh
// drops the row.
std::vector<DisplaySettingsView::StopRow> DisplaySettingsView::stopRows() const
{
    std::vector<StopRow> rows;
    for (const QUuid& id : stopOrder_)
        rows.push_back(stopRows_.at(id));
    return rows;
}

// The result points into the map: it stays valid while other rows come and go, but not once this
// row is erased. An unknown identifier gives null.
const DisplaySettingsView::StopRow* DisplaySettingsView::stopRow(const QUuid& id) const
{
    const auto it = stopRows_.find(id);
    return it == stopRows_.end() ? nullptr : &it->second;
}

std::vector<DisplaySettingsView::PresetRow> DisplaySettingsView::presetRows() const
{
    std::vector<PresetRow> rows;
    for (const QString& name : presetOrder_)
        rows.push_back(presetRows_.at(name));
    return rows;
}

} // namespace tonvista
