/*
 * Edits two lists of level thresholds with their colors, one for SPL and one for dBFS, and the
 * colors of the loudness readout. The free functions work out slider ranges, moved thresholds and
 * texts without touching a widget. The view writes whole values into EngineSettings, whose changed
 * signal leads back to refreshSection() or refreshLoudness(), so a user's edit and an outside
 * change update the widgets along the same path. Thresholds run from high to low: moving one never
 * lifts it above its predecessor and pushes later ones down where needed.
 */
#include "preferences/trafficlight/TrafficLightSettingsView.h"

#include "engine/settings/EngineSettings.h"
#include "kit/Theme.h"
#include "preferences/form/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tonvista {

using sonacore::TrafficLightConfig;

// ---- Thresholds

double thresholdUpperBound(const TrafficLightConfig& config, std::size_t index, ThresholdRange range)
{
    // The first band is limited by the range alone, a later one also by the band before it. With a
    // top of 120 and bands at 95 and 85, index 0 gives 120 and index 1 gives 95. An index past the
    // bands may still read the last one, but nothing beyond it.
    const double top = range.highest;
    if (index == 0 || index > config.bands.size())
        return top;
    const double above = config.bands[index - 1].thresholdDB;
    return above <= top ? above : top; // NaN is not at most the top
}

ThresholdSlider thresholdSlider(const TrafficLightConfig& config, std::size_t index, ThresholdRange range)
{
    // The slider has whole steps, so its maximum is the bound rounded down: 84.5 gives 84. It
    // always lies at least one above the lowest value. With a lowest of 40 and a bound of 20 the
    // slider runs from 40 to 41, and even a bound of minus infinity gives a number that fits an
    // int.
    const double upper = thresholdUpperBound(config, index, range);
    // upper lies at or below the top (a whole number): the span is checked before any cast.
    const double maximum = std::max<double>(range.lowest + 1, std::floor(upper));
    // Starts at the lowest value, which remains the position for a missing band or a threshold
    // that isn't finite.
    ThresholdSlider slider{range.lowest, static_cast<int>(maximum), range.lowest};
    if (index < config.bands.size() && std::isfinite(config.bands[index].thresholdDB)) {
        // The outer max lets the lowest value win when the bound lies below it. Rounding can pass
        // the maximum again, hence the clamp on the next line: a stored 90 under a bound of 84.5
        // is held to 84.5, rounds to 85 and ends at 84.
        const double held = std::max<double>(range.lowest, std::min(config.bands[index].thresholdDB, upper));
        slider.value = static_cast<int>(std::clamp(std::round(held), double(slider.minimum), double(slider.maximum)));
    }
    return slider;
}

std::optional<TrafficLightConfig> movedThreshold(
    const TrafficLightConfig& config, std::size_t index, double value, ThresholdRange range)
{
    // An empty result tells the caller to write nothing. This covers a row whose band has gone and
    // a value that isn't finite.
    if (!std::isfinite(value) || index >= config.bands.size())
        return std::nullopt;
    const double upper = thresholdUpperBound(config, index, range);
    // Adding 0.0 turns a negative zero into a plain one: -0.3 rounds to -0.0 and is stored as 0.
    // The bound is applied after rounding and may be fractional, so 90 under a bound of 84.5
    // becomes 84.5.
    const double threshold = std::min(std::round(value) + 0.0, upper);
    TrafficLightConfig moved = config;
    moved.bands[index].thresholdDB = threshold;
    // Keeps the order from high to low by pulling down later bands that would now lie above this
    // one. Moving the first of 95, 85 and 75 to 80 gives 80, 80 and 75. Their colors stay as they
    // are.
    for (std::size_t i = index + 1; i < moved.bands.size(); ++i)
        if (moved.bands[i].thresholdDB > threshold)
            moved.bands[i].thresholdDB = threshold;
    return moved;
}

QString thresholdText(double thresholdDB)
{
    if (!std::isfinite(thresholdDB))
        return QStringLiteral("\u2014");
    // Tests the value as it will be rounded for display: -0.4 shows as "0 dB", -0.6 as "-1 dB".
    const double shown = std::nearbyint(thresholdDB) == 0.0 ? 0.0 : thresholdDB; // never "-0"
    return QString::asprintf("%.0f dB", shown);
}

// ---- Loudness colours

namespace {

QString oneDecimal(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("\u2014");
    // Below 0.05 the first decimal would be zero with the sign left over: -0.04 shows as "0.0",
    // while -0.06 shows as "-0.1".
    if (std::abs(value) < 0.05)
        value = 0.0; // never "-0.0"
    return QString::asprintf("%.1f", value);
}

} // namespace

// Maps a field to its member and returns a reference into the caller's object, so the same
// function serves reading and assigning. The reference is valid only as long as that object.
// truePeakWithin leaves the switch and takes the last return, which gives each path a result.
sonacore::RGBAColor& loudnessColor(LoudnessColors& colors, LoudnessColorField field)
{
    switch (field) {
    case LoudnessColorField::aboveTarget:
        return colors.aboveTarget;
    case LoudnessColorField::onTarget:
        return colors.onTarget;
    case LoudnessColorField::belowTarget:
        return colors.belowTarget;
    case LoudnessColorField::truePeakOver:
        return colors.truePeakOver;
    case LoudnessColorField::truePeakWithin:
        break;
    }
    return colors.truePeakWithin;
}

QString loudnessColorTitle(LoudnessColorField field)
{
    switch (field) {
    case LoudnessColorField::aboveTarget:
        return QStringLiteral("Above target");
    case LoudnessColorField::onTarget:
        return QStringLiteral("On target");
    case LoudnessColorField::belowTarget:
        return QStringLiteral("Below target");
    case LoudnessColorField::truePeakOver:
        return QStringLiteral("True peak over ceiling");
    case LoudnessColorField::truePeakWithin:
        break;
    }
    return QStringLiteral("True peak within ceiling");
}

QString loudnessColorDetail(LoudnessColorField field, const LoudnessTarget& target)
{
    // For a target of -23, a tolerance of 1 and a ceiling of -1 the texts are "louder than -22.0
    // LUFS", "-24.0 to -22.0 LUFS", "quieter than -24.0 LUFS", "above -1.0 dBTP" and "at or below
    // -1.0 dBTP".
    const double t = target.targetLUFS;
    const double tol = target.toleranceLU;
    const double c = target.truePeakCeilingDBTP;
    switch (field) {
    case LoudnessColorField::aboveTarget:
        return QStringLiteral("louder than ") + oneDecimal(t + tol) + QStringLiteral(" LUFS");
    case LoudnessColorField::onTarget:
        return oneDecimal(t - tol) + QStringLiteral(" to ") + oneDecimal(t + tol) + QStringLiteral(" LUFS");
    case LoudnessColorField::belowTarget:
        return QStringLiteral("quieter than ") + oneDecimal(t - tol) + QStringLiteral(" LUFS");
    case LoudnessColorField::truePeakOver:
        return QStringLiteral("above ") + oneDecimal(c) + QStringLiteral(" dBTP");
    case LoudnessColorField::truePeakWithin:
        break;
    }
    return QStringLiteral("at or below ") + oneDecimal(c) + QStringLiteral(" dBTP");
}

QString loudnessColorsCaption(const LoudnessTarget& target)
{
    return QStringLiteral("Thresholds follow the loudness target (") + QString::fromStdString(target.name)
        + QStringLiteral("), set in the Loudness tab. These colors apply to the loudness readout and to Level History "
                         "on loudness channels.");
}

// ---- The tab

TrafficLightSettingsView::TrafficLightSettingsView(EngineSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings)
{
    auto* form = new SettingsForm(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form);

    // Each section's setting, range and default have to be in place before buildSection(), which
    // copies the setting's member pointer into its callbacks. The default is kept as an address,
    // so the object behind it must outlive the view.
    sections_[0].setting = &EngineSettings::trafficLightConfig;
    sections_[0].range = splThresholdRange;
    sections_[0].defaultConfig = &TrafficLightConfig::defaultConfig();
    sections_[1].setting = &EngineSettings::trafficLightConfigDBFS;
    sections_[1].range = dbfsThresholdRange;
    sections_[1].defaultConfig = &TrafficLightConfig::defaultDBFS();
    buildSection(sections_[0], *form->addSection(QStringLiteral("SPL Thresholds (calibrated, SPL readout)")));
    buildSection(sections_[1], *form->addSection(QStringLiteral("dBFS Thresholds (dBFS readout, or uncalibrated)")));

    QVBoxLayout* loudness = form->addSection(QStringLiteral("Loudness (LUFS channels)"));
    // Becomes null when the settings object is destroyed, so a color writer called after that
    // returns without touching it.
    QPointer<EngineSettings> weak(&settings_);
    for (LoudnessColorField field : allLoudnessColorFields) {
        // The field's numeric value is the row's index, here and in refreshLoudness().
        LoudnessRow& r = loudnessRows_[static_cast<std::size_t>(field)];
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        r.title = new QLabel(loudnessColorTitle(field));
        r.detail = new QLabel;
        r.detail->setTextFormat(Qt::PlainText);
        r.detail->setFont(settingsCaptionFont());
        r.detail->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::axisText().name()));
        r.color = new ColorWell;
        r.color->setWriter([weak, field](const sonacore::RGBAColor& color) {
            if (!weak)
                return;
            // Changes one color in a copy and writes the whole set back, which leaves the others
            // as currently stored.
            LoudnessColors colors = weak->loudnessColors();
            loudnessColor(colors, field) = color;
            weak->loudnessColors.set(colors);
        });
        line->addWidget(r.title, 0, Qt::AlignVCenter);
        line->addWidget(r.detail, 0, Qt::AlignVCenter);
        line->addStretch(1);
        line->addWidget(r.color, 0, Qt::AlignVCenter);
        loudness->addLayout(line);
    }
    loudnessCaption_ = settingsCaption({});
    loudness->addWidget(loudnessCaption_);
    loudnessReset_ = new QPushButton(QStringLiteral("Reset to Default"));
    connect(loudnessReset_, &QPushButton::clicked, this,
        [this] { settings_.loudnessColors.set(LoudnessColors::defaultColors()); });
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(loudnessReset_);
    resetRow->addStretch(1);
    loudness->addLayout(resetRow);
    form->finish();

    // Changes made by this tab come back through here as well. A new loudness target matters
    // because the ranges in the row texts and the caption are derived from it.
    connect(&settings_, &EngineSettings::changed, this, [this](SettingKey key) {
        if (key == SettingKey::trafficLightConfig)
            refreshSection(0);
        else if (key == SettingKey::trafficLightConfigDBFS)
            refreshSection(1);
        else if (key == SettingKey::loudnessColors || key == SettingKey::loudnessTarget)
            refreshLoudness();
    });
    // No change has been signalled yet, so the first fill is done by hand. These calls also create
    // the band rows.
    refreshSection(0);
    refreshSection(1);
    refreshLoudness();
}

void TrafficLightSettingsView::buildSection(Section& section, QVBoxLayout& rows)
{
    // The section is recognised by its address. The reset callback keeps the index, and the color
    // writer takes copies of the setting pointer and the guarded settings, so neither depends on
    // the reference passed in.
    const std::size_t index = &section == &sections_[0] ? 0 : 1;
    section.bandsLayout = new QVBoxLayout;
    section.bandsLayout->setSpacing(6);
    rows.addLayout(section.bandsLayout);

    auto* below = new QHBoxLayout;
    below->setSpacing(8);
    below->addWidget(new QLabel(QStringLiteral("Below all thresholds \u2192")), 0, Qt::AlignVCenter);
    section.belowAll = new ColorWell;
    QPointer<EngineSettings> weak(&settings_);
    const auto setting = section.setting;
    section.belowAll->setWriter([weak, setting](const sonacore::RGBAColor& color) {
        if (!weak)
            return;
        // Edits a copy of the current config, so the bands are written back unchanged along with
        // the new color.
        TrafficLightConfig config = ((*weak).*setting)();
        config.belowAllColor = color;
        ((*weak).*setting).set(std::move(config));
    });
    below->addWidget(section.belowAll, 0, Qt::AlignVCenter);
    below->addStretch(1);
    rows.addLayout(below);

    section.reset = new QPushButton(QStringLiteral("Reset to Default"));
    connect(section.reset, &QPushButton::clicked, this, [this, index] {
        const Section& s = sections_[index];
        (settings_.*s.setting).set(*s.defaultConfig);
    });
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(section.reset);
    resetRow->addStretch(1);
    rows.addLayout(resetRow);
}

// Creates the widgets for one band and ties them to its number for good. That holds because
// refreshSection() adds and removes rows at the end only. Values, range and color are left for
// refreshSection() to fill in.
TrafficLightSettingsView::BandRow TrafficLightSettingsView::makeBandRow(std::size_t sectionIndex, std::size_t band)
{
    BandRow r;
    r.row = new QWidget;
    auto* line = new QHBoxLayout(r.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new QLabel(QStringLiteral("At/above")), 0, Qt::AlignVCenter);
    r.slider = new QSlider(Qt::Horizontal);
    r.slider->setSingleStep(1);
    r.slider->setPageStep(1);
    r.slider->setAccessibleName(QStringLiteral("Threshold"));
    guardWheel(*r.slider);
    // Reached by the user's moves, as refreshSection() blocks this signal. The step is applied to
    // the config as stored at that moment, and later bands may move along with it.
    connect(r.slider, &QSlider::valueChanged, this, [this, sectionIndex, band](int value) {
        const Section& s = sections_[sectionIndex];
        Setting<TrafficLightConfig>& setting = settings_.*s.setting;
        if (auto moved = movedThreshold(setting(), band, value, s.range))
            setting.set(std::move(*moved));
    });
    r.text = new QLabel;
    r.text->setTextFormat(Qt::PlainText);
    // The same width for each row keeps the sliders equally long, whatever number is shown.
    r.text->setFixedWidth(64);
    r.text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r.color = new ColorWell;
    QPointer<EngineSettings> weak(&settings_);
    const auto setting = sections_[sectionIndex].setting;
    r.color->setWriter([weak, setting, band](const sonacore::RGBAColor& color) {
        if (!weak)
            return;
        TrafficLightConfig config = ((*weak).*setting)();
        if (band >= config.bands.size())
            return; // the band is gone
        config.bands[band].color = color;
        ((*weak).*setting).set(std::move(config));
    });
    line->addWidget(r.slider, 1, Qt::AlignVCenter);
    line->addWidget(r.text, 0, Qt::AlignVCenter);
    line->addWidget(r.color, 0, Qt::AlignVCenter);
    return r;
}

void TrafficLightSettingsView::refreshSection(std::size_t sectionIndex)
{
    Section& s = sections_[sectionIndex];
    const TrafficLightConfig& config = (settings_.*s.setting)();
    // Matches the number of rows to the bands and reuses the rest, so a slider being dragged
    // survives the refresh that its own change sets off.
    while (s.rows.size() > config.bands.size()) {
        // Copied out first, because pop_back() destroys the element a reference would point to.
        BandRow gone = s.rows.back();
        s.rows.pop_back();
        s.bandsLayout->removeWidget(gone.row);
        gone.row->hide();
        gone.row->deleteLater();
    }
    while (s.rows.size() < config.bands.size()) {
        // The size before the push is the new row's band number.
        s.rows.push_back(makeBandRow(sectionIndex, s.rows.size()));
        s.bandsLayout->addWidget(s.rows.back().row);
    }
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const BandRow& r = s.rows[i];
        const ThresholdSlider slider = thresholdSlider(config, i, s.range);
        {
            // setRange() and setValue() can both change the value. Unblocked, a stored 84.5 shown
            // at position 85 would be written back as 85 by a mere refresh.
            const QSignalBlocker blocker(r.slider);
            r.slider->setRange(slider.minimum, slider.maximum);
            // While the user holds the handle its position is left to the mouse; the range, text
            // and color still follow the config.
            if (!r.slider->isSliderDown())
                r.slider->setValue(slider.value);
        }
        r.text->setText(thresholdText(config.bands[i].thresholdDB)); // as stored
        r.color->setColor(config.bands[i].color);
    }
    s.belowAll->setColor(config.belowAllColor);
}

void TrafficLightSettingsView::refreshLoudness()
{
    const LoudnessTarget& target = settings_.loudnessTarget();
    // A copy, because loudnessColor() needs an object it can return a changeable reference into.
    LoudnessColors colors = settings_.loudnessColors();
    for (LoudnessColorField field : allLoudnessColorFields) {
        const LoudnessRow& r = loudnessRows_[static_cast<std::size_t>(field)];
        r.detail->setText(loudnessColorDetail(field, target));
        r.color->setColor(loudnessColor(colors, field));
    }
    loudnessCaption_->setText(loudnessColorsCaption(target));
    // The reset button is enabled only while the colors differ from the defaults.
    showEnabled(*loudnessReset_, !(colors == LoudnessColors::defaultColors()));
}

} // namespace tonvista
