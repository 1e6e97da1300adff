/*
 * Stores the busy flag and the last error, and emits a change signal only when the stored value
 * really differs.
 */
#include "engine/internal/app_status.h"

namespace varnhold {

void AppStatus::setIsLoading(bool loading)
{
    if (m_isLoading != loading) {
        m_isLoading = loading;
        emit isLoadingChanged();
    }
}

void AppStatus::setError(const QString& error)
{
    if (m_error != error || m_error.isNull() != error.isNull()) {
        m_error = error;
        emit errorChanged();
    }
}

} // namespace varnhold
