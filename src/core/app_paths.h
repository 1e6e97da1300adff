#pragma once

// The application data folder, under which every file of the system lives.

#include <QCoroTask>
#include <QString>

namespace varnhold {

// The folder: VARNHOLD_DATA_DIR when set, else the platform's per-user
// application data folder; created when missing. Not cached: every call asks
// again. When the first request fails it logs SEVERE, waits 500 ms and asks
// once more; when that fails too it throws std::runtime_error with the message
// "Failed to get application directory after retry. …".
QCoro::Task<QString> getAppDataDirectory();

// One request without retry or logging; throws std::runtime_error on failure.
QString requestAppDataDirectory();

} // namespace varnhold
