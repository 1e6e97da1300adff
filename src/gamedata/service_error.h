#pragma once

// The errors of the game-data services and how their texts read to callers.
//
// A ServiceError's text reads "Exception: " + message and the user sees it
// whole; callers decide on its kind, set where the failure was detected.

#include "core/error.h"

#include <QString>

#include <exception>
#include <stdexcept>

namespace varnhold {

class ServiceError : public KindedError {
public:
    explicit ServiceError(const QString& message, ErrorKind kind = ErrorKind::Unknown) : KindedError(message, kind) {}
    QString message() const { return QString::fromUtf8(what()); }
    QString text() const { return QStringLiteral("Exception: ") + message(); }
};

// A request that got no HTTP answer (refused, reset, TLS refused, timed out).
class TransportError : public KindedError {
public:
    explicit TransportError(const QString& message, ErrorKind kind = ErrorKind::Network) : KindedError(message, kind) {}
};

// A file-system failure; its text names the path.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const QString& message, const QString& path)
        : std::runtime_error((path.isEmpty() ? message : message + QStringLiteral(", path = '") + path + QLatin1Char('\''))
                                 .toStdString())
        , m_message(message)
    {
    }
    QString message() const { return m_message; }
    QString text() const { return QStringLiteral("FileSystemException: ") + QString::fromUtf8(what()); }

private:
    QString m_message;
};

// The text of an error as the game-data services' logs and messages show it:
// prefixed by the kind of exception ("Exception: ", "FileSystemException: ").
QString serviceErrorText(const std::exception_ptr& error);
QString serviceErrorText(const std::exception& error);

} // namespace varnhold
