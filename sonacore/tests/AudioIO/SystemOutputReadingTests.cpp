// Whether System Output's reading follows the default output: the rule over a sink's
// state, and the reading and its announcements against the private sound server.

#include "AudioTestSupport.h"

#include "../../src/AudioIO/PulseServer.h"

#include "sonacore/AudioIO/SystemOutputReading.h"

namespace {

using namespace audiotest;
using sonacore::SystemOutputReading;

// Builds a sink description without a server. The channel map is always stereo, while the volume
// gets as many channels as `linear` has entries, so a list of any length but two makes the two
// disagree.
pa_sink_info sinkWith(pa_sink_flags_t flags, bool mute, std::vector<double> linear)
{
    pa_sink_info info{};
    info.flags = flags;
    info.mute = mute ? 1 : 0;
    pa_channel_map_init_stereo(&info.channel_map);
    info.volume.channels = static_cast<std::uint8_t>(linear.size());
    // The factors are linear amplitudes, which PulseAudio stores on a cubic scale: 0.5 becomes
    // about 79 % of PA_VOLUME_NORM, and 0.0 becomes PA_VOLUME_MUTED. The "50 %" of the cases below
    // is therefore not the 50% that pactl takes.
    for (std::size_t c = 0; c < linear.size(); ++c)
        info.volume.values[c] = pa_sw_volume_from_linear(linear[c]);
    return info;
}

TEST(SystemOutputReading, FollowsTheOutputOnlyWhereTheCaptureCannotDivideItsVolumeOut)
{
    const auto hwVolume = static_cast<pa_sink_flags_t>(PA_SINK_HW_VOLUME_CTRL);
    const auto hwMute = static_cast<pa_sink_flags_t>(PA_SINK_HW_MUTE_CTRL);
    const auto none = static_cast<pa_sink_flags_t>(0);
    struct Case {
        const char* what;
        pa_sink_info sink;
        SystemOutputReading expected;
    };
    const std::vector<Case> cases{
        {"software volume at 100 %", sinkWith(none, false, {1.0, 1.0}), {false, false}},
        {"software volume at 50 %: divided out", sinkWith(none, false, {0.5, 0.5}), {false, false}},
        {"muted in software", sinkWith(none, true, {0.5, 0.5}), {true, false}},
        {"muted in hardware at 100 %", sinkWith(hwMute, true, {1.0, 1.0}), {false, false}},
        {"muted in hardware at 50 %", sinkWith(hwMute, true, {0.5, 0.5}), {false, true}},
        {"hardware volume at 100 %", sinkWith(hwVolume, false, {1.0, 1.0}), {false, false}},
        {"hardware volume at 50 %", sinkWith(hwVolume, false, {0.5, 0.5}), {false, true}},
        {"software volume at 0 %", sinkWith(none, false, {0.0, 0.0}), {false, true}},
        {"a map that does not fit the volume",
            [] {
                // Three volume values against the stereo map that sinkWith sets.
                auto s = sinkWith(none, false, {0.5, 0.5, 0.5});
                return s;
            }(),
            {false, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sonacore::detail::readingOf(c.sink), c.expected) << c.what;
}

// Each test starts from the sink unmuted at 100%, and the sink is put back to that afterwards,
// since the server and its state outlive a test.
class SystemOutputState : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_AUDIO_SERVER();
        sink = env("TONVISTA_TEST_SINK");
        ASSERT_TRUE(pactl("set-sink-mute " + sink + " 0"));
        ASSERT_TRUE(pactl("set-sink-volume " + sink + " 100%"));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp stopped early; `sink` may then still be empty,
        // and pactl would have no sink to act on.
        if (!sink.empty()) {
            pactl("set-sink-mute " + sink + " 0");
            pactl("set-sink-volume " + sink + " 100%");
        }
    }

    // Waits until `done` holds, at most `limit`.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds returns true
        // without sleeping, even with a limit of zero.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::string sink;
};

TEST_F(SystemOutputState, ReadsTheDefaultOutputAndAnnouncesItsChanges)
{
    EXPECT_EQ(sonacore::systemOutputReading(), SystemOutputReading{});
    // Atomic because the callback can run on the observation's thread while the test reads the
    // count.
    std::atomic<int> told{0};
    // The second argument runs each task inline, on the thread that hands it over, so no event
    // loop is needed for the count to move.
    auto observation
        = sonacore::observeSystemOutputReading([&told] { ++told; }, [](std::function<void()> task) { task(); });
    ASSERT_TRUE(observation->isListening());
    ASSERT_TRUE(waitFor([&] { return told.load() >= 1; })); // the first answer
    // Taken after the first answer, so that answer can't pass for the announcement of the mute
    // below.
    const int before = told.load();

    ASSERT_TRUE(pactl("set-sink-mute " + sink + " 1"));
    ASSERT_TRUE(waitFor([&] { return told.load() > before; }));
    EXPECT_EQ(sonacore::systemOutputReading(), (SystemOutputReading{true, false}));

    // A software volume of the null sink is divided out: the reading is not affected, and
    // a change of the volume alone is not announced.
    ASSERT_TRUE(pactl("set-sink-mute " + sink + " 0"));
    ASSERT_TRUE(waitFor([&] { return sonacore::systemOutputReading() == SystemOutputReading{}; }));
    // The mute accounts for one announcement past `before`, so only a count above `before + 1`
    // shows that the unmute was announced too.
    ASSERT_TRUE(waitFor([&] { return told.load() > before + 1; }));
    const int afterUnmute = told.load();
    ASSERT_TRUE(pactl("set-sink-volume " + sink + " 50%"));
    // The absence of an announcement can't be waited for, so the test gives one a fixed time to
    // arrive.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(told.load(), afterUnmute);
    EXPECT_EQ(sonacore::systemOutputReading(), SystemOutputReading{});

    observation.reset(); // joins its thread: nothing is told after this
    const int atEnd = told.load();
    // A mute was announced while the observation lived, so it would show here if anything were
    // still listening. TearDown undoes it.
    ASSERT_TRUE(pactl("set-sink-mute " + sink + " 1"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(told.load(), atEnd);
}

} // namespace
