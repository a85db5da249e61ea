#pragma once
// Opens the desktop's sound settings (where input devices and their access are managed):
// the first program of a fixed list that is installed, started detached with fixed
// arguments and no shell. Nothing from outside chooses the program or its arguments.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tonvista {

struct SoundSettingsProgram {
    QString program;
    QStringList arguments;
};

// The candidates, in the order they are tried.
const QList<SoundSettingsProgram>& soundSettingsPrograms();

// How a program is found (its full path, or empty) and started; tests replace both.
struct SoundSettingsLauncher {
    std::function<QString(const QString& program)> find;
    std::function<bool(const QString& path, const QStringList& arguments)> start;

    // The search path and QProcess::startDetached.
    static SoundSettingsLauncher system();

    // Starts the first candidate found; false when none is installed or it failed to start.
    bool open() const;
};

} // namespace tonvista
