#pragma once
// What each stored setting is called where the user sets it, for the texts that name a
// setting (the settings file's notices).

#include "engine/settings/SettingKey.h"

#include <QString>

namespace tonvista {

// "Spectrogram slice height", "Leq integration time", "Main Input band resolution" …
QString settingLabel(SettingKey key);
// The label of a setting given by its stored name; the name itself when it names none.
QString settingLabel(const QString& storedName);

} // namespace tonvista
