/*
 * Goes through a fixed list of settings programs and starts the first one found, using two
 * replaceable functions for the search and the start.
 */
#include "windows/SoundSettingsLauncher.h"

#include <QProcess>
#include <QStandardPaths>

namespace tonvista {

const QList<SoundSettingsProgram>& soundSettingsPrograms()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QList<SoundSettingsProgram> programs{
        {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}},
        {QStringLiteral("pavucontrol-qt"), {}},
        {QStringLiteral("pwvucontrol"), {}},
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
        {QStringLiteral("cinnamon-settings"), {QStringLiteral("sound")}},
        {QStringLiteral("mate-volume-control"), {}},
        {QStringLiteral("xfce4-mixer"), {}},
    };
    return programs;
}

SoundSettingsLauncher SoundSettingsLauncher::system()
{
    // findExecutable() gives an empty string for a program that is not found, which open() takes
    // as a reason to go on.
    return {[](const QString& program) { return QStandardPaths::findExecutable(program); },
        [](const QString& path, const QStringList& arguments) { return QProcess::startDetached(path, arguments); }};
}

bool SoundSettingsLauncher::open() const
{
    for (const SoundSettingsProgram& candidate : soundSettingsPrograms()) {
        const QString path = find ? find(candidate.program) : QString();
        if (path.isEmpty())
            continue;
        // The first program found decides the result: if it fails to start, later candidates are
        // not tried.
        return start && start(path, candidate.arguments);
    }
    return false;
}

} // namespace tonvista
