#pragma once
// A second private sound server for the engine's audio tests, of the kind the tests run on
// (tools/audio-server.sh), that a test can kill and start again on the same socket.

#include "CaptureTestSupport.h"

#include <QString>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tonvista::capturetest {

// A second private server of the kind the tests run on, made the process's server while it
// lives; the shared one is restored afterwards (after the engine using it is gone: other
// threads read the environment).
class PrivateServer {
public:
    explicit PrivateServer(const QString& dir) : dir_(dir.toStdString()), pidFile_(dir_ + ".pids") { start(); }
    ~PrivateServer()
    {
        stop();
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    bool ok() const { return values_.count("PULSE_SERVER") && values_.count("TONVISTA_TEST_PIPE_FIFO"); }

    // Kills every process of the server at once, as a crash would.
    void kill()
    {
        std::ifstream pids(pidFile_);
        std::string word, name;
        long pid = 0;
        while (pids >> word) {
            if (word == "pid" && pids >> pid >> name)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            else if (word == "dir")
                pids >> name;
        }
    }
    void stop()
    {
        if (stopped_)
            return;
        stopped_ = true;
        capture("bash '" + env("TONVISTA_AUDIO_SERVER_SCRIPT") + "' stop '" + pidFile_ + "' 2>/dev/null");
    }
    // A new server on the same socket path, as a restarted sound server meets its clients
    // (what the last one left, its FIFO and sockets among it, cleared first).
    void restart()
    {
        stop();
        start();
    }

private:
    void start()
    {
        stopped_ = false;
        values_.clear();
        const std::string exports = capture("bash '" + env("TONVISTA_AUDIO_SERVER_SCRIPT") + "' start '"
            + env("TONVISTA_AUDIO_SERVER_KIND") + "' '" + dir_ + "' '" + pidFile_ + "' 2>/dev/null");
        // Lines of the form: export NAME=value
        std::istringstream lines(exports);
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find('=');
            if (line.rfind("export ", 0) != 0 || eq == std::string::npos)
                continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"'))
                value = value.substr(1, value.size() - 2);
            values_[line.substr(7, eq - 7)] = value;
        }
        for (const char* name : {"PULSE_SERVER", "TONVISTA_TEST_PIPE_FIFO"}) {
            if (!saved_.count(name))
                saved_[name] = env(name);
            // A restart on the same paths leaves the environment alone: the engine's
            // connections read it from their own threads while they reconnect.
            if (values_.count(name) && env(name) != values_[name])
                ::setenv(name, values_[name].c_str(), 1);
        }
    }

    std::string dir_;
    std::string pidFile_;
    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> saved_;
    bool stopped_ = false;
};

} // namespace tonvista::capturetest
