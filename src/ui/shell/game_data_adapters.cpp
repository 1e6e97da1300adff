#include "ui/shell/game_data_adapters.h"

#include "ui/widgets/notifier.h"

namespace varnhold {

void NotifierAdapter::showSnackbar(const QString& title, const QString& message, int durationMs,
                                   Placement)
{
    if (m_notifier) {
        m_notifier->show(title, message, durationMs);
    }
}

// The notifier queue draws snackbars only; a list dialog shows as one long message.
void NotifierAdapter::showListDialog(const QString& title, const QStringList& lines, const QString&)
{
    if (m_notifier) {
        m_notifier->show(title, lines.join(QLatin1Char('\n')));
    }
}

} // namespace varnhold
