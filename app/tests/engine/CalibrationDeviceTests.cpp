// A calibration belongs to the device it was made on: which part of a stored calibration
// holds for the device a channel measures (a table of devices), the channel's description,
// unit and notice when another device is measured, the device a calibration records when it
// is made, and records stored before devices were kept.

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "engine/CalibrationDevice.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/ChannelView.h"
#include "engine/EngineStatus.h"
#include "engine/live/MeterChannel.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <string>

using namespace tonvista;
using sonacore::CalibrationProfile;
using sonacore::MicCalFile;
using sonacore::ReferenceCalibration;

namespace {

// A reference of offset 117 dB made on `uid` (none: stored before devices were kept), and a
// microphone file with a sensitivity factor loaded for `fileUID` when given.
CalibrationProfile madeOn(
    std::optional<std::string> uid, std::optional<std::string> fileUID = std::nullopt, bool withFile = false)
{
    CalibrationProfile profile("Main", 94.0);
    profile.reference = ReferenceCalibration(117.0, uid, uid ? std::optional(*uid + " name") : std::nullopt, {});
    if (withFile) {
        profile.micCalFile = MicCalFile(-1.5, std::nullopt, {{1000.0, 0.0}});
        profile.micCalFileDeviceUID = fileUID;
    }
    return profile;
}

struct DeviceCase {
    const char* name;
    CalibrationProfile stored;
    CalibrationDevices devices;
    bool referenceHolds;
    bool fileHolds;
    std::optional<std::string> setAside;
};

class CalibrationDeviceTable : public ::testing::TestWithParam<DeviceCase> { };

TEST_P(CalibrationDeviceTable, OnlyThePartsMadeOnTheDeviceMeasuredHold)
{
    const DeviceCase& c = GetParam();
    const CalibrationProfile effective = calibrationInEffect(c.stored, c.devices);
    EXPECT_EQ(effective.reference.has_value(), c.referenceHolds);
    EXPECT_EQ(effective.micCalFile.has_value(), c.fileHolds);
    EXPECT_EQ(setAsideDeviceUID(c.stored, c.devices), c.setAside);
    if (c.referenceHolds) {
        EXPECT_EQ(effective, c.stored) << "what holds is kept whole";
    }
}

const std::optional<std::string> none;
const std::optional<std::string> a = std::string("usb-mic");
const std::optional<std::string> b = std::string("webcam");

INSTANTIATE_TEST_SUITE_P(Devices, CalibrationDeviceTable,
    ::testing::Values(
        // Made on A with A chosen: A measured holds; a stand-in for a missing A does not.
        DeviceCase{"ChosenAMeasuredA", madeOn(a), {a, a}, true, false, none},
        DeviceCase{"ChosenAStandInB", madeOn(a), {a, b}, false, false, a},
        // Made on Default Input while A was its device: the default moved to B does not.
        DeviceCase{"DefaultInputMeasuredA", madeOn(a), {none, a}, true, false, none},
        DeviceCase{"DefaultInputMovedToB", madeOn(a), {none, b}, false, false, a},
        // Nothing measured yet: the device the settings name.
        DeviceCase{"NotMeasuredChosenB", madeOn(a), {b, none}, false, false, a},
        DeviceCase{"NotMeasuredDefaultInput", madeOn(a), {none, none}, true, false, none},
        // Stored before devices were kept: the chosen device's, else any device's.
        DeviceCase{"OldRecordChosenAMeasuredA", madeOn(none), {a, a}, true, false, none},
        DeviceCase{"OldRecordChosenAStandInB", madeOn(none), {a, b}, false, false, a},
        DeviceCase{"OldRecordDefaultInput", madeOn(none), {none, b}, true, false, none},
        // A reference made on A and a file loaded for B: measuring B keeps the file alone.
        DeviceCase{"ReferenceOnAFileOnBMeasuredB", madeOn(a, b, true), {none, b}, false, true, a},
        DeviceCase{"BothOnAMeasuredB", madeOn(a, a, true), {none, b}, false, false, a}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

class CalibrationDeviceTest : public test::EngineFixture {
protected:
    // The main input read in dB SPL with a reference calibration recorded for the built-in
    // microphone, on Default Input.
    MeterEngine& calibratedOnBuiltIn()
    {
        pending = typicalDevices();
        auto& e = makeEngine();
        e.settings().mainInputIsDigital.set(false);
        auto profile = e.settings().calibration();
        profile.reference = ReferenceCalibration(117.0, "builtin", "Built-in Microphone", {});
        e.settings().calibration.set(profile);
        return e;
    }
    static sonacore::AudioInputDevice device(const char* uid, const char* name)
    {
        return sonacore::AudioInputDevice{9, uid, name, 1};
    }
};

// Another device measured: its channel reads dBFS, is described with the calibration left
// out and named, and the notice says so; the calibration's own device reads dB SPL again.
TEST_F(CalibrationDeviceTest, AnotherDeviceMeasuredReadsDBFSWithAWord)
{
    MeterEngine& e = calibratedOnBuiltIn();
    e.inputDevices().noteMeasured(UUID::main, device("builtin", "Built-in Microphone"));
    e.measurement().calibrationChanged();
    EXPECT_EQ(e.channelView(UUID::main).levelUnitLabel(), "dB");
    EXPECT_FALSE(e.channels().mainChannelInfo().calibrationSetAside);
    EXPECT_FALSE(e.status().calibrationDeviceNotice());

    e.inputDevices().noteMeasured(UUID::main, device("interface", "Studio Interface"));
    e.measurement().calibrationChanged();
    const ChannelInfo& info = e.channels().mainChannelInfo();
    EXPECT_FALSE(info.calibration.reference);
    EXPECT_EQ(info.calibration.broadbandOffsetDB(), 0.0);
    EXPECT_EQ(info.calibrationSetAside, (CalibrationSetAside{"Built-in Microphone", "Studio Interface"}));
    EXPECT_EQ(e.channelView(UUID::main).levelUnitLabel(), "dBFS");
    EXPECT_EQ(e.status().calibrationDeviceNotice(),
        "Main Input: calibrated for \u201cBuilt-in Microphone\u201d; measuring \u201cStudio Interface\u201d, read in "
        "dBFS.");
    EXPECT_TRUE(e.settings().calibration().reference) << "the stored calibration stays";

    e.inputDevices().noteMeasured(UUID::main, device("builtin", "Built-in Microphone"));
    e.measurement().calibrationChanged();
    EXPECT_EQ(e.channels().mainChannelInfo().calibration.broadbandOffsetDB(), 117.0);
    EXPECT_EQ(e.channelView(UUID::main).levelUnitLabel(), "dB");
    EXPECT_FALSE(e.status().calibrationDeviceNotice());
}

// A capturing channel's meters and level history follow: the readings move to dBFS and the
// history marks the calibration in effect from then on.
TEST_F(CalibrationDeviceTest, TheMetersAndTheHistoryOfACapturingChannelFollow)
{
    MeterEngine& e = calibratedOnBuiltIn();
    e.inputDevices().noteMeasured(UUID::main, device("builtin", "Built-in Microphone"));
    pipeline_test::ManualClock clock;
    e.measurement().setClock(clock.function());
    const auto p = pipeline_test::makeProcessor(false, e.channels().mainChannelInfo().calibration, clock.function());
    ChannelHoldersProbe::meterChannel(e.holders(), UUID::main)->setProcessor(p);
    RunState::setRunning(e, true);
    EXPECT_EQ(p->metricEngines().front()->calibration().broadbandOffsetDB(), 117.0);

    e.inputDevices().noteMeasured(UUID::main, device("interface", "Studio Interface"));
    e.measurement().calibrationChanged();
    EXPECT_EQ(p->metricEngines().front()->calibration().broadbandOffsetDB(), 0.0);
    const auto& calibrations = e.holders().mainChannel()->levelHistoryCalibrations();
    ASSERT_EQ(calibrations.size(), 2u);
    EXPECT_EQ(calibrations.back().calibration.broadbandOffsetDB(), 0.0);
    RunState::setRunning(e, false);
}

// A calibration made now records the device measured: on Default Input the device its
// capture opened (a reference) or, before any start, the default input's device (a file).
TEST_F(CalibrationDeviceTest, ACalibrationRecordsTheDeviceMeasured)
{
    pending = typicalDevices();
    auto& e = makeEngine();
    e.settings().mainInputIsDigital.set(false);
    QTemporaryDir folder;
    const QString path = folder.filePath("mic.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\"Sens Factor =-1.25dB, SERNO: 42\"\n20 -0.5\n1000 0\n");
    }
    e.loadMicCalFile(path.toStdString(), UUID::main);
    EXPECT_EQ(e.settings().calibration().micCalFileDeviceUID, "builtin");
    EXPECT_EQ(e.settings().calibration().micCalFileDeviceName, "Built-in Microphone");

    e.inputDevices().noteMeasured(UUID::main, device("interface", "Studio Interface"));
    pipeline_test::ManualClock clock;
    e.measurement().setClock(clock.function());
    const auto p = pipeline_test::makeProcessor(false, e.channels().mainChannelInfo().calibration, clock.function());
    ChannelHoldersProbe::meterChannel(e.holders(), UUID::main)->setProcessor(p);
    pipeline_test::feedArriving(*p, clock, pipeline_test::sine(1000.0, 0.1, 96000), nullptr, 480);
    e.calibrateReference(94.0, UUID::main);
    ASSERT_EQ(e.status().errorMessage(), std::nullopt);
    const auto& reference = e.settings().calibration().reference;
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->referenceDeviceUID, "interface");
    EXPECT_EQ(reference->referenceDeviceName, "Studio Interface");
    // The interface reads with its reference; the file of the built-in microphone is left out.
    const ChannelInfo& info = e.channels().mainChannelInfo();
    EXPECT_TRUE(info.calibration.reference);
    EXPECT_FALSE(info.calibration.micCalFile);
    EXPECT_EQ(info.calibrationSetAside, (CalibrationSetAside{"Built-in Microphone", "Studio Interface"}));
}

// A record stored before devices were kept still calibrates, and belongs from its first
// measurement on to the device measured under its channel's own choice (never a stand-in).
TEST_F(CalibrationDeviceTest, AnOldRecordBelongsToTheFirstDeviceItsChannelMeasures)
{
    MeterEngine& e = calibratedOnBuiltIn();
    auto old = e.settings().calibration();
    old.reference->referenceDeviceUID.reset();
    old.reference->referenceDeviceName.reset();
    e.settings().calibration.set(old);
    EXPECT_EQ(e.channels().mainChannelInfo().calibration.broadbandOffsetDB(), 117.0);

    // A stand-in for a chosen device that is missing adopts nothing, and reads dBFS.
    e.settings().selectedDeviceUID.set("interface");
    e.inputDevices().noteMeasured(UUID::main, device("builtin", "Built-in Microphone"));
    RunState::setRunning(e, true);
    EXPECT_FALSE(e.settings().calibration().reference->referenceDeviceUID);
    EXPECT_FALSE(e.channels().mainChannelInfo().calibration.reference);
    RunState::setRunning(e, false);

    // On Default Input the device first measured adopts it, stored so.
    e.settings().selectedDeviceUID.set(std::nullopt);
    RunState::setRunning(e, true);
    EXPECT_EQ(e.settings().calibration().reference->referenceDeviceUID, "builtin");
    EXPECT_EQ(e.settings().calibration().reference->referenceDeviceName, "Built-in Microphone");
    EXPECT_EQ(e.channels().mainChannelInfo().calibration.broadbandOffsetDB(), 117.0);
    RunState::setRunning(e, false);
    e.inputDevices().noteMeasured(UUID::main, device("interface", "Studio Interface"));
    e.measurement().calibrationChanged();
    EXPECT_FALSE(e.channels().mainChannelInfo().calibration.reference) << "the default moved";
}

} // namespace
