#pragma once
// Pipe sources that a test loads on the private sound server beside the server's own.

#include "CaptureTestSupport.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace tonvista::capturetest {

// A test's own pipe sources (mono, 48 kHz), each fed through its FIFO `fifo(name)` in `dir`.
// unloadAll(), which the destructor also does, unloads those still loaded and, when one of
// them was made the default, makes the server's own pipe source the default again.
class OwnPipeSources {
public:
    explicit OwnPipeSources(const QString& dir) : dir_(dir.toStdString()) { }
    ~OwnPipeSources() { unloadAll(); }
    OwnPipeSources(const OwnPipeSources&) = delete;
    OwnPipeSources& operator=(const OwnPipeSources&) = delete;

    std::string fifo(const std::string& name) const { return dir_ + '/' + name; }

    // Loads the source `name`, with `description` as its readable name (one word) when
    // given; false when the server did not load it.
    bool load(const std::string& name, const std::string& description = {})
    {
        std::remove(fifo(name).c_str()); // a FIFO that is there makes the module fail
        const std::string index = capture("pactl load-module module-pipe-source source_name=" + name
            + " file=" + fifo(name) + " format=float32le rate=48000 channels=1"
            + (description.empty() ? std::string() : " source_properties=device.description=" + description)
            + " 2>/dev/null");
        std::string module = index.substr(0, index.find_first_of(" \r\n"));
        if (module.empty())
            return false;
        modules_[name] = std::move(module);
        return true;
    }

    // False when `name` was not loaded or the server did not unload it.
    bool unload(const std::string& name)
    {
        const auto module = modules_.find(name);
        if (module == modules_.end())
            return false;
        const bool unloaded = pactl("unload-module " + module->second);
        modules_.erase(module);
        return unloaded;
    }

    // As a desktop does; true once the server names `name` as its default.
    bool makeDefault(const std::string& name)
    {
        movedDefault_ = true;
        return pactl("set-default-source " + name)
            && runUntil([&] { return capture("pactl get-default-source 2>/dev/null").rfind(name, 0) == 0; });
    }

    void unloadAll()
    {
        for (const auto& [name, module] : modules_)
            pactl("unload-module " + module);
        modules_.clear();
        if (std::exchange(movedDefault_, false))
            pactl("set-default-source " + env("TONVISTA_TEST_PIPE_SOURCE"));
    }

private:
    const std::string dir_;
    std::map<std::string, std::string> modules_; // source name -> module index
    bool movedDefault_ = false;
};

// A test of the engine over a fresh settings file beside its own pipe sources, each fed by a
// writer of its own. At the end the writers stop, the engine goes, then the sources are
// unloaded.
template <class Base = ::testing::Test>
class OwnSourcesTest : public Base {
protected:
    void TearDown() override
    {
        writers_.clear();
        engine_.reset();
        QCoreApplication::processEvents();
        sources_.unloadAll();
    }

    // The engine, allowed to measure.
    void makeEngine()
    {
        engine_ = std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(dir_.filePath("store.conf")), std::make_unique<PulseDeviceProvider>());
        setMicrophoneAuthorization(*engine_, sonacore::MicrophoneAuthorization::authorized);
    }
    // Plays a tone into the source `name`, in place of what its writer played.
    bool play(const std::string& name, double hz, double amplitude)
    {
        writers_[name] = std::make_unique<PipeWriter>(sine(hz, amplitude), sources_.fifo(name), sampleRate);
        return writers_[name]->ok();
    }
    // Stops the source's writer, then unloads it.
    bool unloadSource(const std::string& name)
    {
        writers_.erase(name);
        return sources_.unload(name);
    }
    bool startAndWait() { return capturetest::startAndWait(*engine_); }

    QTemporaryDir dir_;
    std::unique_ptr<MeterEngine> engine_;
    OwnPipeSources sources_{dir_.path()};
    std::map<std::string, std::unique_ptr<PipeWriter>> writers_;
};

} // namespace tonvista::capturetest
