#pragma once

// The errors of the game-data services and how their texts read to callers.
//
// A ServiceError's text reads "Exception: " + message; callers look for parts
// of it ("rate limit exceeded", "404") and the user sees it whole.

#include <QString>

#include <exception>
#include <stdexcept>

namespace varnhold {

class ServiceError : public std::runtime_error {
public:
    explicit ServiceError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
    QString text() const { return QStringLiteral("Exception: ") + message(); }
};

// A request that got no HTTP answer (refused, reset, TLS refused, timed out).
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const QString& message) : std::runtime_error(message.toStdString()) {}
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

// The text of an error as logs and messages show it.
QString errorText(const std::exception_ptr& error);
QString errorText(const std::exception& error);

} // namespace varnhold
