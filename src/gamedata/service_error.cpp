/*
 * Turns a caught error into the text to show, asking the two types that add their own prefix
 * before falling back to what().
 */
#include "gamedata/service_error.h"

namespace varnhold {

QString serviceErrorText(const std::exception& error)
{
    if (const auto* s = dynamic_cast<const ServiceError*>(&error)) {
        return s->text();
    }
    if (const auto* f = dynamic_cast<const FileSystemError*>(&error)) {
        return f->text();
    }
    return QString::fromUtf8(error.what());
}

QString serviceErrorText(const std::exception_ptr& error)
{
    // std::rethrow_exception requires a non-null pointer, so an empty one ends here.
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return serviceErrorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace varnhold
