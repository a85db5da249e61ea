#include "sonacore/Calibration/CalibrationProfile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sonacore;

namespace {

MicCalFile fileWithSensFactor(std::optional<double> sensFactorDB)
{
    return MicCalFile(sensFactorDB, "123", {{100.0, 1.0}, {200.0, 3.0}});
}

ReferenceCalibration referenceAt(double offsetDB, std::optional<double> gainDB, std::optional<std::string> uid = {})
{
    return ReferenceCalibration(offsetDB, std::move(uid), std::nullopt, std::chrono::system_clock::time_point{}, gainDB);
}

} // namespace

TEST(InputGainState, MinimumDefaultsToSmallerOfCurrentAndMaximum)
{
    EXPECT_EQ(InputGainState(12, 30).minDB, 12);
    EXPECT_EQ(InputGainState(40, 30).minDB, 30);
    EXPECT_EQ(InputGainState(12, 30, -10.0, true), (InputGainState{12, 30, -10.0, true}));
    EXPECT_NE(InputGainState(12, 30, -10.0, true), InputGainState(12, 30, -10.0, false));
}

TEST(CalibrationProfile, SineCorrectionIsTwentyLogTwo)
{
    EXPECT_DOUBLE_EQ(CalibrationProfile::aes17SineReferenceCorrectionDB, 20.0 * std::log10(2.0));
}

// Each row: what the profile holds and the device gain, and the offset and source expected.
struct OffsetCase {
    const char* what;
    std::optional<double> sensFactorDB; // a file is present when this or hasFile says so
    bool hasFile;
    std::optional<double> referenceOffsetDB;
    std::optional<double> referenceGainDB;
    std::optional<InputGainState> gain;
    double expectedOffsetDB;
    CalibrationSource expectedSource;
    double expectedCompensationDB;
};

TEST(CalibrationProfile, BroadbandOffsetTable)
{
    const InputGainState at30(30, 30, -10.0);
    const InputGainState at20(20, 30, -10.0);
    const OffsetCase cases[] = {
        {"file at full gain", -1.5, true, {}, {}, at30, 101.5206, CalibrationSource::micCalFileSensFactor, 0},
        {"file 10 dB below full gain", -1.5, true, {}, {}, at20, 111.5206, CalibrationSource::micCalFileSensFactor, 10},
        {"file, gain unknown", -1.5, true, {}, {}, {}, 101.5206, CalibrationSource::micCalFileSensFactor, 0},
        {"reference at 24 dB, device at 18 dB", {}, false, 120, 24.0, InputGainState(18, 30), 126, CalibrationSource::referenceTone, 6},
        {"reference at 24 dB, device reports none", {}, false, 120, 24.0, {}, 120, CalibrationSource::referenceTone, 0},
        {"reference without gain is never compensated", {}, false, 120, {}, InputGainState(0, 30), 120, CalibrationSource::referenceTone, 0},
        {"reference wins over the file", -1.5, true, 120, 24.0, InputGainState(24, 30), 120, CalibrationSource::referenceTone, 0},
        {"file without sensitivity factor", {}, true, {}, {}, at20, 0, CalibrationSource::none, 0},
        {"gain but nothing else", {}, false, {}, {}, at20, 0, CalibrationSource::none, 0},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrationProfile profile("Test", 94.0);
        if (c.hasFile)
            profile.micCalFile = fileWithSensFactor(c.sensFactorDB);
        if (c.referenceOffsetDB)
            profile.reference = referenceAt(*c.referenceOffsetDB, c.referenceGainDB);
        profile.inputGain = c.gain;
        EXPECT_NEAR(profile.broadbandOffsetDB(), c.expectedOffsetDB, 5e-5);
        EXPECT_EQ(profile.calibrationSource(), c.expectedSource);
        EXPECT_DOUBLE_EQ(profile.inputGainCompensationDB(), c.expectedCompensationDB);
    }
}
