#pragma once
// One time-stamped extreme of a level history.

namespace sonacore {

struct LevelHistoryExtreme {
    double elapsed = 0.0; // seconds since the session start
    double levelDB = 0.0;

    bool operator==(const LevelHistoryExtreme&) const = default;
};

} // namespace sonacore
