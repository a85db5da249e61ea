// Once set up, the capture path (ingest, the SPL engines and the loudness meter), the
// analysis pass and the display tick's work on the main thread allocate nothing: counted
// with a replaced global operator new, per thread. Sanitizer builds keep their own
// allocator (replacing it there mismatches its bookkeeping) and skip the count.

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "TickTestSupport.h"
#include "engine/ChannelHoldersProbe.h"

#include "sonacore/DSP/OctaveBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TONVISTA_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TONVISTA_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef TONVISTA_COUNTS_ALLOCATIONS
#define TONVISTA_COUNTS_ALLOCATIONS 1
#endif

namespace {

thread_local bool countingAllocations = false;
thread_local long allocations = 0;

} // namespace

#if TONVISTA_COUNTS_ALLOCATIONS
void* operator new(std::size_t size)
{
    if (countingAllocations) {
        ++allocations;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

using namespace tonvista;
using namespace tonvista::pipeline_test;

TEST(ChannelAllocation, CaptureAndAnalysisAllocateNothingOnceRunning)
{
    if (!TONVISTA_COUNTS_ALLOCATIONS) {
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    }
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        ManualClock clock;
        auto p = makeProcessor(stereo, referenceCalibration(100.0), clock.function());
        const auto left = sine(1000.0, 0.1, 8192 + 800 * 20);
        const auto right = sine(440.0, 0.2, left.size());
        AnalysisSettings settings; // fast averaging
        auto request = requestFor(p, referenceCalibration(100.0));
        ChannelFrame frame;
        std::size_t at = 0;
        const auto pass = [&] {
            p->ingest(left.data() + at, stereo ? right.data() + at : nullptr, 800);
            at += 800;
            clock.advance(1.0 / 60.0);
            p->analyze(settings, request, frame);
        };
        p->ingest(left.data(), stereo ? right.data() : nullptr, 8192);
        at = 8192;
        for (int i = 0; i < 3; ++i) {
            pass(); // set-up: state lists and gains
        }
        countingAllocations = true;
        allocations = 0;
        for (int i = 0; i < 10; ++i) {
            pass();
        }
        countingAllocations = false;
        EXPECT_EQ(allocations, 0);
        ASSERT_TRUE(frame.rta.has_value());
        EXPECT_EQ(frame.spectrogramRows.size(), 1u);
    }
}

namespace {

// The main input and extra channels measuring as after a start, the tick driven by hand.
class TickAllocation : public test::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        makeEngine();
        engine->measurement().setClock(clock.function());
    }

    // Installs a processor fed with a second of a sine and shows its RTA and spectrogram.
    void measure(const QUuid& id)
    {
        auto p = makeProcessor(false, referenceCalibration(100.0), clock.function());
        feed(*p, sine(1000.0, 0.1, 48000));
        ChannelHoldersProbe::meterChannel(engine->holders(), id)->setProcessor(p);
        engine->demands().add(ChannelDemand::rta, id);
        engine->demands().add(ChannelDemand::spectrogram, id);
    }

    // Extra channels: one with display settings and a calibration of its own (a
    // microphone file), one following the main input's settings, one disabled.
    std::vector<ChannelConfig> extras()
    {
        std::vector<ChannelConfig> configs(3);
        for (auto& c : configs) {
            c.id = QUuid::createUuid();
        }
        ChannelDisplaySettings own;
        own.octaveFraction = sonacore::OctaveFraction::sixthOctave;
        own.octaveNormalized = false;
        own.ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::high;
        configs[0].display = own;
        configs[0].ringOutEnabled = true;
        sonacore::CalibrationProfile calibration("Measurement microphone", 94.0);
        calibration.micCalFile = sonacore::MicCalFile(
            std::nullopt, std::nullopt, {{20.0, -1.0}, {1000.0, 0.0}, {10000.0, 2.0}, {20000.0, -3.0}});
        configs[0].calibration = calibration;
        configs[0].isDigital = false;
        configs[2].isEnabled = false;
        return configs;
    }

    // One tick with 1/60 s of new samples on every processor; the pass and its publish are
    // waited for outside the count.
    void tick(bool counted)
    {
        clock.advance(1.0 / 60.0);
        const auto block = sine(1000.0, 0.1, 800, fed); // the same unbroken tone on every channel
        fed += block.size();
        for (const QUuid& id : ids) {
            feed(*ChannelHoldersProbe::meterChannel(engine->holders(), id)->processor(), block);
        }
        countingAllocations = counted;
        TickDriver::tick(*engine);
        countingAllocations = false;
        TickDriver::finishPasses(*engine);
    }

    ManualClock clock;
    std::vector<QUuid> ids;
    std::size_t fed = 48000; // samples of the tone fed so far
};

} // namespace

TEST_F(TickAllocation, TickAllocatesNothingOnTheMainThreadOnceRunning)
{
    if (!TONVISTA_COUNTS_ALLOCATIONS) {
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    }
    const auto configs = extras();
    engine->settings().extraChannels.set(configs);
    ids = {UUID::main, configs[0].id, configs[1].id, configs[2].id};
    for (const QUuid& id : ids) {
        measure(id);
    }
    TickDriver::beginRun(*engine, *clock.now);
    for (int i = 0; i < 3; ++i) {
        tick(false); // set-up: request and frame storage, the processors' state lists
    }
    allocations = 0;
    // More ticks than the analysis queue holds tasks before it wraps around.
    for (int i = 0; i < 40; ++i) {
        tick(true);
    }
    EXPECT_EQ(allocations, 0);
    // The passes ran and were published: not a tick that did nothing.
    for (const QUuid& id : {UUID::main, configs[0].id, configs[1].id}) {
        EXPECT_EQ(ChannelHoldersProbe::meterChannel(engine->holders(), id)->live().lineSpectrumDB().size(), 2048u);
    }
    EXPECT_TRUE(ChannelHoldersProbe::meterChannel(engine->holders(), configs[2].id)
                    ->live()
                    .lineSpectrumDB()
                    .empty()); // disabled
}

TEST_F(TickAllocation, RequestsFollowEachChannelsOwnOrTheMainInputsSettings)
{
    // The requests are written in place from the settings: what reaches each processor is
    // what activeChannelInfos() and display(id) describe, also after a setting changes.
    auto configs = extras();
    engine->settings().extraChannels.set(configs);
    ids = {UUID::main, configs[0].id, configs[1].id, configs[2].id};
    for (const QUuid& id : ids) {
        measure(id);
    }
    TickDriver::beginRun(*engine, *clock.now);
    const auto bandCount = [](sonacore::OctaveFraction fraction) {
        return sonacore::OctaveBands::standardBands(fraction, 20.0, 20000.0).size();
    };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        tick(false);
        tick(false);
        for (const ChannelInfo& info : engine->channels().activeChannelInfos()) {
            SCOPED_TRACE(info.id.toString().toStdString());
            const auto channel = ChannelHoldersProbe::meterChannel(engine->holders(), info.id);
            const ChannelDisplaySettings shown = engine->displays().display(info.id);
            EXPECT_EQ(channel->live().bandLevelsDB().size(), bandCount(shown.octaveFraction));
            const auto* detector = channel->processor()->ringOutDetector();
            auto expected = detector->configuration();
            expected.apply(shown.ringOutSensitivity);
            EXPECT_EQ(detector->configuration(), expected);
            // The calibration in effect: a channel calibrated 100 dB above full scale reads
            // its sine 100 dB up, an uncalibrated one in dBFS (the microphone file is flat
            // at 1 kHz).
            const double rms = 20.0 * std::log10(0.1 / std::sqrt(2.0));
            const double offset = info.calibration.broadbandOffsetDB();
            const auto& bands = channel->live().bandLevelsDB();
            EXPECT_NEAR(*std::max_element(bands.begin(), bands.end()), rms + offset, 0.1);
        }
        EXPECT_TRUE(ChannelHoldersProbe::meterChannel(engine->holders(), configs[2].id)
                        ->live()
                        .bandLevelsDB()
                        .empty()); // disabled
    };
    check("as set up");

    engine->settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::oneOctave; });
    engine->settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::low; });
    configs[0].calibration = referenceCalibration(100.0);
    configs[0].display->octaveFraction = sonacore::OctaveFraction::twelfthOctave;
    engine->settings().extraChannels.set(configs);
    check("after the main input's and the extra channel's settings changed");
}
