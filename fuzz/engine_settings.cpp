// Feeds arbitrary bytes to the settings store's readers, as a byte-array entry (every JSON
// setting) and as a text entry (strings, doubles, identifiers). A reading never throws and
// never crashes; whatever decodes must encode again and decode to an equal value.

#include "engine/settings/ChannelConfig.h"
#include "engine/settings/ChannelDisplaySettings.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/EngineEnums.h"
#include "engine/settings/LoudnessColors.h"
#include "engine/settings/LoudnessTarget.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SpectrogramColorPreset.h"
#include "engine/settings/SpectrogramColorStop.h"
#include "engine/settings/SpectrogramRanges.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/Metrics/LoudnessMetric.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

using namespace tonvista;

namespace {

// A decoded value holds only finite numbers, so it always encodes, and reads back equal
// (only readable again where dates pass through seconds as a double and may move by a tick).
template <class T>
void check(const QVariant& entry, bool exact = true)
{
    const std::optional<T> value = Persistence::jsonReading<T>(entry);
    if (!value)
        return;
    const std::string text = JsonCoder<T>::encode(*value).dump();
    const std::optional<T> again = Persistence::jsonReading<T>(QVariant(QByteArray::fromStdString(text)));
    if (!again || (exact && !(*again == *value)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QVariant entry(bytes);

    check<bool>(entry);
    check<int>(entry);
    check<SpectrumViewMode>(entry);
    check<MetricMode>(entry);
    check<PanelLayout>(entry);
    check<LevelHistoryZoom>(entry);
    check<ModulePlacement>(entry);
    check<GraphOrientation>(entry);
    check<GraphOrder>(entry);
    check<LevelHistoryPosition>(entry);
    check<sonacore::Weighting>(entry);
    check<sonacore::TimeWeighting>(entry);
    check<sonacore::LoudnessMetric>(entry);
    check<std::vector<QUuid>>(entry);
    check<std::map<QUuid, ChannelWindowLayout>>(entry);
    check<LoudnessTarget>(entry);
    check<SpectrogramRanges>(entry);
    check<LoudnessColors>(entry);
    check<std::vector<SpectrogramColorStop>>(entry);
    check<std::vector<SpectrogramColorPreset>>(entry);
    check<sonacore::OctaveFraction>(entry);
    check<sonacore::RGBAColor>(entry);
    check<sonacore::TrafficLightConfig>(entry);
    check<sonacore::CalibrationProfile>(entry, false);
    check<sonacore::RingOutDetector::Sensitivity>(entry);
    check<ChannelDisplaySettings>(entry);
    check<std::vector<ChannelConfig>>(entry, false);

    // The same bytes as a text entry.
    const QVariant text(QString::fromUtf8(bytes));
    (void)Persistence::stringReading(text);
    const std::optional<double> number = Persistence::doubleReading(text);
    if (number && !std::isfinite(*number))
        std::abort();
    (void)Persistence::doubleReading(entry);
    // An identifier text reads back as itself in upper case.
    if (const auto id = parseUUID(bytes.toStdString());
        id && QByteArray::fromStdString(uuidText(*id)) != bytes.toUpper())
        std::abort();
    return 0;
}
