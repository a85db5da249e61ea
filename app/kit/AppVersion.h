#pragma once
// This build's version: the project's version in the top CMakeLists.txt, compiled in. The
// about window, the reports, the update check and the messages of the one-instance guard
// all show this one, and the newest release note names it too.

#include <QString>

namespace tonvista {

// The version, for example "1.3.1"; "0.1.0" when the build gives none.
QString applicationVersion();
// The build number shown beside it; "1" when the build gives none.
QString applicationBuild();

} // namespace tonvista
