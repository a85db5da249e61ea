#pragma once
// The settings window's "Traffic Light" tab: the threshold bands and colours that grade dB SPL
// and dBFS levels, and the five colours that grade loudness against the loudness target.
// Every edit writes the whole configuration into the engine, which stores it. The rows follow
// the engine in place, one per band index, so a threshold slider keeps its drag while its
// neighbours' ranges follow it.

#include "engine/settings/EngineSettings.h"
#include "engine/settings/LoudnessColors.h"
#include "engine/settings/LoudnessTarget.h"

#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace tonvista {

class ColorWell;

// ---- Thresholds

// A threshold section's bounds, whole dB.
struct ThresholdRange {
    int lowest;
    int highest;
};
inline constexpr ThresholdRange splThresholdRange{0, 140};
inline constexpr ThresholdRange dbfsThresholdRange{-120, 0};

// The highest threshold band `index` may take: the section's top, or the band above's
// threshold when that is at most the top.
double thresholdUpperBound(const sonacore::TrafficLightConfig& config, std::size_t index, ThresholdRange range);
// A band's slider: whole dB from the section's bottom to the upper bound (at least 1 dB), at
// the threshold held to that span (the bottom for a band that does not exist or a threshold
// that is not finite).
struct ThresholdSlider {
    int minimum = 0;
    int maximum = 0;
    int value = 0;
    bool operator==(const ThresholdSlider&) const = default;
};
ThresholdSlider thresholdSlider(const sonacore::TrafficLightConfig& config, std::size_t index, ThresholdRange range);
// The configuration after moving band `index`'s slider to `value`: rounded to whole dB
// (halves away from zero), held to the upper bound, and every lower band above it pulled
// down to it. None when the value is not finite or the band is gone.
std::optional<sonacore::TrafficLightConfig> movedThreshold(
    const sonacore::TrafficLightConfig& config, std::size_t index, double value, ThresholdRange range);
// "%.0f dB" of the stored threshold ("85 dB", "-130 dB"), never "-0"; "—" when not finite.
QString thresholdText(double thresholdDB);

// ---- Loudness colours

// The loudness rows' fields, in the order shown.
enum class LoudnessColorField { aboveTarget, onTarget, belowTarget, truePeakOver, truePeakWithin };
inline constexpr std::array allLoudnessColorFields{LoudnessColorField::aboveTarget, LoudnessColorField::onTarget,
    LoudnessColorField::belowTarget, LoudnessColorField::truePeakOver, LoudnessColorField::truePeakWithin};
sonacore::RGBAColor& loudnessColor(LoudnessColors& colors, LoudnessColorField field);
QString loudnessColorTitle(LoudnessColorField field);
// The row's detail from the target, e.g. "louder than -22.0 LUFS".
QString loudnessColorDetail(LoudnessColorField field, const LoudnessTarget& target);
QString loudnessColorsCaption(const LoudnessTarget& target);

class TrafficLightSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit TrafficLightSettingsView(EngineSettings& settings, QWidget* parent = nullptr);

    // One band's row.
    struct BandRow {
        QWidget* row = nullptr;
        QSlider* slider = nullptr;
        QLabel* text = nullptr;
        ColorWell* color = nullptr;
    };
    // One threshold section over one of the engine's configurations.
    struct Section {
        Setting<sonacore::TrafficLightConfig> EngineSettings::*setting = nullptr;
        ThresholdRange range{};
        const sonacore::TrafficLightConfig* defaultConfig = nullptr;
        QVBoxLayout* bandsLayout = nullptr;
        std::vector<BandRow> rows;
        ColorWell* belowAll = nullptr;
        QPushButton* reset = nullptr;
    };
    struct LoudnessRow {
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        ColorWell* color = nullptr;
    };

    const Section& splSection() const noexcept { return sections_[0]; }
    const Section& dbfsSection() const noexcept { return sections_[1]; }
    const LoudnessRow& loudnessRow(LoudnessColorField field) const
    {
        return loudnessRows_.at(static_cast<std::size_t>(field));
    }
    QLabel* loudnessCaption() const noexcept { return loudnessCaption_; }
    QPushButton* loudnessResetButton() const noexcept { return loudnessReset_; }

private:
    void buildSection(Section& section, QVBoxLayout& rows);
    BandRow makeBandRow(std::size_t sectionIndex, std::size_t band);
    void refreshSection(std::size_t sectionIndex);
    void refreshLoudness();

    EngineSettings& settings_;
    std::array<Section, 2> sections_;
    std::array<LoudnessRow, 5> loudnessRows_{};
    QLabel* loudnessCaption_ = nullptr;
    QPushButton* loudnessReset_ = nullptr;
};

} // namespace tonvista
