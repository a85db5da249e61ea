// Fuzzes the calibration inputs a user or a stored file can hand us: microphone
// calibration file text and the stored JSON forms of the calibration records.
// Parse and decode errors are the expected outcomes; anything else escaping (another
// exception type, a crash, a sanitizer report) or a broken invariant is a bug.

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/JsonCoding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace sonacore;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void fuzzCalibrationFile(std::string_view text)
{
    MicCalFile file;
    try {
        file = MicCalFile::parse(text);
    } catch (const MicCalFile::ParseError& e) {
        // A text is refused for what it holds, never for not being a file.
        check(e.kind() != MicCalFile::ParseError::Kind::notAFile);
        return;
    }
    // Parsed files are usable: points within a microphone's range, strictly ascending.
    check(!file.unusableReason());
    check(!file.points.empty());
    check(std::all_of(file.points.begin(), file.points.end(),
        [](const MicCalibrationPoint& p) { return std::isfinite(p.frequencyHz) && std::isfinite(p.magnitudeDB); }));
    check(std::is_sorted(file.points.begin(), file.points.end(),
        [](const auto& a, const auto& b) { return a.frequencyHz < b.frequencyHz; }));
    check(!file.sensFactorDB || std::isfinite(*file.sensFactorDB));
    check(!file.serialNumber || !file.serialNumber->empty());
    for (const double f : {file.points.front().frequencyHz, file.points.back().frequencyHz, 0.0, 1000.0})
        (void)file.magnitudeCorrectionDB(f);

    // The stored form reads back as the same file, or the encoder refuses the serial
    // number because it is not UTF-8 (and then JSON could not hold it either).
    Json json;
    try {
        json = file.toJSON();
    } catch (const EncodeError&) {
        check(file.serialNumber.has_value());
        try {
            (void)Json(*file.serialNumber).dump();
            check(false);
        } catch (const Json::type_error&) {
        }
        return;
    }
    const Json reread = Json::parse(json.dump());
    check(MicCalFile::fromJSON(reread) == file);
}

// A decoded record must encode (unless it holds a number JSON text cannot) and the
// encoding must decode again, in either date form.
template <class Record>
void checkReencodes(const Record& record)
{
    for (const DateCoding coding : {DateCoding::referenceSeconds, DateCoding::iso8601}) {
        Json json;
        try {
            json = record.toJSON(coding);
        } catch (const EncodeError&) {
            continue;
        }
        (void)Record::fromJSON(Json::parse(json.dump()), coding);
    }
}

void fuzzStoredRecords(std::string_view text)
{
    const Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return;
    try {
        const MicCalFile file = MicCalFile::fromJSON(json);
        for (const double f : {-1.0, 20.0, 1000.0, 1e300})
            (void)file.magnitudeCorrectionDB(f);
        try {
            (void)MicCalFile::fromJSON(Json::parse(file.toJSON().dump()));
        } catch (const EncodeError&) {
        }
    } catch (const DecodeError&) {
    }
    for (const DateCoding coding : {DateCoding::referenceSeconds, DateCoding::iso8601}) {
        try {
            checkReencodes(ReferenceCalibration::fromJSON(json, coding));
        } catch (const DecodeError&) {
        }
        try {
            const CalibrationProfile profile = CalibrationProfile::fromJSON(json, coding);
            (void)profile.broadbandOffsetDB();
            (void)profile.micCorrectionDB(1000.0);
            (void)profile.calibrationSource();
            (void)profile.isStale(std::string("device"));
            checkReencodes(profile);
        } catch (const DecodeError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzzCalibrationFile(text);
    fuzzStoredRecords(text);
    return 0;
}
