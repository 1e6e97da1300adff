/*
 * Turns exceptions into the message and the kind that callers work with, by rethrowing a stored
 * exception and catching it by type.
 */
#include "core/error.h"

namespace varnhold {

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

QString errorText(const std::exception_ptr& error)
{
    if (!error) {
        return {};
    }
    try {
        // An exception_ptr cannot be inspected directly; rethrowing it is the standard way to
        // reach the object inside.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

ErrorKind errorKind(const std::exception_ptr& error)
{
    if (!error) {
        return ErrorKind::Unknown;
    }
    try {
        std::rethrow_exception(error);
    } catch (const KindedError& e) {
        return e.kind();
    } catch (...) {
        return ErrorKind::Unknown;
    }
}

QString unreachableText(const QString& service)
{
    return service + QStringLiteral(" could not be reached. Check your internet connection and try again.");
}

} // namespace varnhold
