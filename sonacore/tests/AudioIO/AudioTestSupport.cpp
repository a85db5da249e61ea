/*
 * Generates known test tones, gathers what a capture delivers, and manages a second sound server
 * for tests that kill theirs. Tones enter through a FIFO fed by a paced thread or through a
 * PulseAudio playback stream driven by callbacks. Captured blocks land in a mutex-guarded
 * collector that the test thread waits on, and the level and block-size functions then work on
 * copies of that data. Posted tasks are queued by any thread and run on the thread that pumps the
 * queue. Constructors report failure through ok() rather than by throwing, so tests have to check
 * it first.
 */
#include "AudioTestSupport.h"

#include "sonacore/AudioIO/PulseInputEngine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace audiotest {

// ---- PipeFeeder

PipeFeeder::PipeFeeder(double amplitude)
{
    // Set before the thread starts; from then on the oscillator belongs to that thread.
    sine_.amplitude = amplitude;
    const std::string fifo = env("TONVISTA_TEST_PIPE_FIFO");
    if (fifo.empty())
        return;
    // The pipe source holds the FIFO open for reading, so this does not block. Writes do
    // not block either: a server that stops reading while nothing records (PipeWire does)
    // must not keep the feeder from stopping.
    fd_ = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    // A non-blocking open for writing also fails when nobody has the FIFO open for reading. fd_ is
    // then negative, ok() is false and no thread starts.
    if (fd_ < 0)
        return;
    thread_ = std::thread([this] {
        constexpr int chunk = 256;
        constexpr double rate = 48000.0;
        std::array<float, chunk> buffer{};
        auto next = std::chrono::steady_clock::now();
        // 256 frames at 48000 Hz last about 5.33 ms.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(chunk / rate));
        while (!stop_.load()) {
            for (float& v : buffer)
                v = sine_.next(rate);
            const auto* bytes = reinterpret_cast<const char*>(buffer.data());
            std::size_t left = sizeof buffer;
            while (left > 0 && !stop_.load()) {
                const ssize_t n = ::write(fd_, bytes, left);
                // The 20 ms poll limit bounds how long a full pipe can delay noticing stop_.
                if (n < 0 && errno == EAGAIN) {
                    pollfd ready{fd_, POLLOUT, 0};
                    ::poll(&ready, 1, 20); // a full pipe is waited for, never past stop
                    continue;
                }
                // Any other failure ends the feeder thread; the descriptor stays open until the
                // destructor.
                if (n <= 0)
                    return;
                bytes += n;
                left -= static_cast<std::size_t>(n);
            }
            // Advancing from the previous deadline, not from the current time, keeps late wake-ups
            // from adding up, so the average rate stays at 48 kHz.
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
}

PipeFeeder::~PipeFeeder()
{
    // The order matters: the thread must have ended before its descriptor is closed, or it could
    // write to a closed or reused one. After an early return in the constructor there is no thread
    // to join.
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

// ---- SinkPlayer

SinkPlayer::SinkPlayer(double leftAmplitude, double rightAmplitude)
{
    left_.amplitude = leftAmplitude;
    right_.amplitude = rightAmplitude;
    // 65536 floats hold 32768 stereo frames, the most onWrite can send in one piece.
    buffer_.resize(1 << 16);
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tonvista test player");
    // Wakes the constructor from its wait whenever the context changes state; the callback's user
    // data is the loop itself.
    auto signal
        = [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); };
    pa_context_set_state_callback(context_, signal, loop_);
    // PA_CONTEXT_NOAUTOSPAWN makes a missing server an error instead of launching a new one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    pa_threaded_mainloop_start(loop_);
    // The loop thread is running now, so the context and stream may be touched only with this lock
    // held.
    pa_threaded_mainloop_lock(loop_);
    // The wait releases the lock while it sleeps and takes it back afterwards. The state is tested
    // again after each signal, and a failed or terminated context ends the loop too.
    while (pa_context_get_state(context_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        pa_threaded_mainloop_wait(loop_);
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
        stream_ = pa_stream_new(context_, "Tonvista test tone", &spec, nullptr);
        auto streamSignal
            = [](pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); };
        pa_stream_set_state_callback(stream_, streamSignal, loop_);
        // Installed before connecting, so the server's first request for data already finds it.
        pa_stream_set_write_callback(stream_, onWrite, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // A target of 20 ms is 960 frames of 8 bytes, or 7680 bytes. The fields set to -1 leave
        // the choice to the server.
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec));
        attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
        const std::string sink = env("TONVISTA_TEST_SINK");
        if (pa_stream_connect_playback(stream_, sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0) {
            while (pa_stream_get_state(stream_) == PA_STREAM_CREATING)
                pa_threaded_mainloop_wait(loop_);
            // Leaving the creating state can also mean failure, so only a ready stream counts as
            // success.
            ok_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
        }
    }
    pa_threaded_mainloop_unlock(loop_);
}

// Runs on the loop thread and fills the server's request, in several pieces if it exceeds the
// buffer. The oscillators keep their phase between calls, so the tone has no jumps.
void SinkPlayer::onWrite(pa_stream* s, std::size_t bytes, void* userdata)
{
    auto& self = *static_cast<SinkPlayer*>(userdata);
    while (bytes > 0) {
        const std::size_t frames = std::min(bytes / (2 * sizeof(float)), self.buffer_.size() / 2);
        // Less than one 8-byte frame is left; without this return the loop would never end.
        if (frames == 0)
            return;
        for (std::size_t f = 0; f < frames; ++f) {
            self.buffer_[2 * f] = self.left_.next(48000.0);
            self.buffer_[2 * f + 1] = self.right_.next(48000.0);
        }
        // With no free callback given, PulseAudio copies the data, so the buffer can be refilled
        // at once.
        pa_stream_write(s, self.buffer_.data(), frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        bytes -= frames * 2 * sizeof(float);
    }
}

// Stopping the loop joins its thread, so onWrite can no longer run and the rest needs no lock. The
// stream goes before its context, and the loop is freed last because the context was built on its
// API.
SinkPlayer::~SinkPlayer()
{
    if (loop_)
        pa_threaded_mainloop_stop(loop_);
    if (stream_) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_)
        pa_threaded_mainloop_free(loop_);
}

// ---- Collector

void Collector::add(const float* const* channels, int channelCount, std::ptrdiff_t frames)
{
    {
        std::lock_guard lock(mutex_);
        // The first block fixes the expected channel count; a later block that differs sets a flag
        // that stays set.
        if (channelCount_ == 0)
            channelCount_ = channelCount;
        if (channelCount != channelCount_)
            mixedChannelCounts_ = true;
        if (channels_.size() < static_cast<std::size_t>(channelCount))
            channels_.resize(static_cast<std::size_t>(channelCount));
        for (int c = 0; c < channelCount; ++c)
            channels_[static_cast<std::size_t>(c)].insert(
                channels_[static_cast<std::size_t>(c)].end(), channels[c], channels[c] + frames);
        blocks_.push_back(frames);
    }
    // Notified after the lock is released, so a woken waiter can take it straight away.
    arrived_.notify_all();
}

bool Collector::waitForFrames(std::size_t frames)
{
    std::unique_lock lock(mutex_);
    // Channel 0 stands for all channels. After 15 seconds the result is whatever the condition
    // then says.
    return arrived_.wait_for(lock, 15s, [&] { return !channels_.empty() && channels_[0].size() >= frames; });
}

void Collector::clear()
{
    // The channel count and the mixed flag are kept, so channelCount() still speaks for blocks
    // that came before.
    std::lock_guard lock(mutex_);
    channels_.clear();
    blocks_.clear();
}

std::vector<std::vector<float>> Collector::channels() const
{
    std::lock_guard lock(mutex_);
    return channels_;
}

std::vector<std::ptrdiff_t> Collector::blockSizes() const
{
    std::lock_guard lock(mutex_);
    return blocks_;
}

std::size_t Collector::calls() const
{
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

int Collector::channelCount() const
{
    std::lock_guard lock(mutex_);
    // -1 reports that blocks disagreed on their channel count; 0 means none has arrived.
    return mixedChannelCounts_ ? -1 : channelCount_;
}

// ---- Measuring

std::optional<double> rmsDBSkippingGaps(const std::vector<float>& samples, std::size_t skip)
{
    constexpr std::size_t window = 480;
    constexpr std::size_t gapRun = 32;
    std::vector<bool> inGap(samples.size(), false);
    std::size_t run = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        run = samples[i] == 0.0f ? run + 1 : 0;
        // Marks the run backwards from its current end: when the 32nd zero falls on index 131,
        // indexes 100 to 131 are marked. Shorter runs, such as a zero crossing, are left alone.
        if (run >= gapRun)
            std::fill(inGap.begin() + static_cast<std::ptrdiff_t>(i + 1 - run),
                inGap.begin() + static_cast<std::ptrdiff_t>(i + 1), true);
    }
    double energy = 0.0;
    std::size_t count = 0;
    // Windows are counted from skip, and a partial one at the end is dropped. One marked sample
    // rejects its whole window, so a gap across a boundary costs both neighbours.
    for (std::size_t start = skip; start + window <= samples.size(); start += window) {
        if (std::any_of(inGap.begin() + static_cast<std::ptrdiff_t>(start),
                inGap.begin() + static_cast<std::ptrdiff_t>(start + window), [](bool g) { return g; }))
            continue;
        for (std::size_t i = start; i < start + window; ++i)
            energy += static_cast<double>(samples[i]) * samples[i];
        count += window;
    }
    if (count == 0)
        return std::nullopt;
    // Ten times the log of the mean square: a sine of peak 0.1 has a mean square of 0.005, or
    // about -23.01 dB. The mean cannot be zero, since a window of nothing but zeros counts as a
    // gap.
    return 10.0 * std::log10(energy / static_cast<double>(count));
}

std::ptrdiff_t medianBlock(std::vector<std::ptrdiff_t> blocks)
{
    if (blocks.empty())
        return 0;
    // Partial sorting is enough to place the middle element. For an even count this is the upper
    // of the two: {240, 480} gives 480. The vector is a copy, so the caller's order is untouched.
    std::nth_element(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2), blocks.end());
    return blocks[blocks.size() / 2];
}

// ---- TaskQueue

sonacore::MainThreadPoster TaskQueue::poster()
{
    // The lambda shares ownership of the mutex, condition and queue, so a poster that outlives the
    // TaskQueue still has valid objects to work on.
    return [mutex = mutex_, posted = posted_, tasks = tasks_](std::function<void()> task) {
        {
            std::lock_guard lock(*mutex);
            tasks->push_back(std::move(task));
        }
        posted->notify_all();
    };
}

bool TaskQueue::runUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The condition is evaluated on the calling thread without the lock, again after each task and
    // once more on timeout. A change that comes without a posted task is therefore noticed only at
    // the deadline.
    while (!done()) {
        std::function<void()> task;
        {
            std::unique_lock lock(*mutex_);
            if (!posted_->wait_until(lock, deadline, [&] { return !tasks_->empty(); }))
                return done();
            task = std::move(tasks_->front());
            tasks_->pop_front();
        }
        // Runs outside the lock, so a task may itself post another without deadlocking.
        task();
    }
    return true;
}

void TaskQueue::runFor(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(*mutex_);
            // A task already queued satisfies the wait even after the deadline, so a backlog is
            // worked off before returning.
            if (!posted_->wait_until(lock, deadline, [&] { return !tasks_->empty(); }))
                return;
            task = std::move(tasks_->front());
            tasks_->pop_front();
        }
        task();
    }
}

// ---- PrivateServer

PrivateServer::PrivateServer()
{
    const std::string script = env("TONVISTA_AUDIO_SERVER_SCRIPT");
    const std::string kind = env("TONVISTA_AUDIO_SERVER_KIND");
    // mkdtemp writes the unique name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/tonvista-second-server.XXXXXX";
    if (script.empty() || !::mkdtemp(pattern))
        return;
    dir_ = pattern;
    pidFile_ = dir_ + ".pids";
    const std::string out = dir_ + ".env";
    // On failure the address stays empty and ok() is false, but the paths are already set, so the
    // destructor still cleans up.
    if (!shell("bash '" + script + "' start " + kind + " '" + dir_ + "/server' '" + pidFile_ + "' >'" + out + "'"))
        return;
    std::ifstream lines(out);
    std::string line;
    const std::string key = "export PULSE_SERVER=";
    while (std::getline(lines, line))
        if (line.rfind(key, 0) == 0)
            address_ = line.substr(key.size());
    std::remove(out.c_str());
}

// Reads the pid file word by word: "pid" is followed by a number and a name, "dir" by a path that
// is skipped. The signals are sent without waiting for the processes to end, and the file is left
// for the destructor.
void PrivateServer::kill()
{
    std::ifstream lines(pidFile_);
    std::string word;
    int pid = 0;
    std::string name;
    while (lines >> word) {
        // The check for a positive number matters because kill() treats 0 and negative values as
        // process groups. The leading :: picks the system call over this method.
        if (word == "pid" && lines >> pid >> name && pid > 0)
            ::kill(pid, SIGKILL);
        else if (word == "dir")
            lines >> name;
    }
}

// Stops the server before deleting the directory its files live in; this also runs after kill().
PrivateServer::~PrivateServer()
{
    const std::string script = env("TONVISTA_AUDIO_SERVER_SCRIPT");
    if (!pidFile_.empty())
        shell("bash '" + script + "' stop '" + pidFile_ + "'");
    if (!dir_.empty())
        shell("rm -rf '" + dir_ + "'");
}

// ---- ServerAddressOverride

ServerAddressOverride::ServerAddressOverride(const std::string& address) : previous_(env("PULSE_SERVER"))
{
    ::setenv("PULSE_SERVER", address.c_str(), 1);
}

// Restores the value read before the constructor changed it, so nested overrides unwind correctly
// in reverse order.
ServerAddressOverride::~ServerAddressOverride()
{
    ::setenv("PULSE_SERVER", previous_.c_str(), 1);
}

// Lists the devices anew on each call and returns a copy of the first match, so a test can call it
// again to see a change.
std::optional<sonacore::AudioInputDevice> deviceNamed(const std::string& uid)
{
    for (const sonacore::AudioInputDevice& d : sonacore::PulseInputEngine::availableInputDevices())
        if (d.uid == uid)
            return d;
    return std::nullopt;
}

} // namespace audiotest
