#pragma once

#include <QString>

namespace varnhold {

// The operating system's short name as written in log lines: "windows",
// "macos" or "linux".
inline QString platformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

} // namespace varnhold
