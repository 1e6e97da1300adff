#include "ui/widgets/notifier.h"

namespace varnhold {

Notifier::Notifier(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        m_showing = false;
        m_current = {};
        showNext();
        if (!m_showing) {
            emit currentChanged();
        }
    });
}

void Notifier::show(const QString& title, const QString& message, int durationMs)
{
    m_queue.push_back({title, message, durationMs});
    if (!m_showing) {
        showNext();
    }
}

void Notifier::showError(const QString& title, const QString& message, int durationMs)
{
    m_queue.push_back({title, message, durationMs, true});
    if (!m_showing) {
        showNext();
    }
}

void Notifier::showNext()
{
    if (m_queue.empty()) {
        return;
    }
    m_current = m_queue.front();
    m_queue.pop_front();
    m_showing = true;
    m_timer.start(m_current.durationMs);
    emit currentChanged();
}

void Notifier::dismissAll()
{
    m_queue.clear();
    m_timer.stop();
    const bool wasShowing = m_showing;
    m_showing = false;
    m_current = {};
    if (wasShowing) {
        emit currentChanged();
    }
}

} // namespace varnhold
