#pragma once

// What the game-data download asks of the rules database (which lives in a
// higher layer) when the main game-data repository is downloaded or updated.

#include <QCoroTask>

namespace varnhold {

class IRulesDatabaseRefresher {
public:
    virtual ~IRulesDatabaseRefresher() = default;

    // Fetches the rules database again, keeps it in memory and writes its cache
    // file. Throws std::exception with the failure's message.
    virtual QCoro::Task<> refetchRulesDatabase() = 0;

    // Refreshes the rules database only when the remote data has a new version.
    // True when it did; false otherwise and on every failure. Never throws.
    virtual QCoro::Task<bool> checkForRemoteVersionUpdate() = 0;
};

} // namespace varnhold
