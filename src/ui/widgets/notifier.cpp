/*
 * Shows queued messages one after another: a single-shot timer ends the current one and pulls the
 * next, while a running clock stamps each post to tell old messages from fresh ones.
 */
#include "ui/widgets/notifier.h"

#include <algorithm>

namespace varnhold {

Notifier::Notifier(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        m_showing = false;
        m_current = {};
        showNext();
        // showNext has signalled already if it found a message; only an emptied display is left to
        // announce.
        if (!m_showing) {
            emit currentChanged();
        }
    });
}

void Notifier::show(const QString& title, const QString& message, int durationMs)
{
    post({title, message, durationMs, false, 0});
}

void Notifier::showError(const QString& title, const QString& message, int durationMs)
{
    post({title, message, durationMs, true, 0});
}

void Notifier::post(Entry entry)
{
    const qint64 now = m_clock.elapsed();
    entry.postedMs = now;
    const auto earlier = [now](const Entry& e) { return now - e.postedMs > kSameActionMs; };
    // A gap of exactly 500 ms still counts as one action.
    std::erase_if(m_queue, earlier);
    m_queue.push_back(std::move(entry));
    if (!m_showing) {
        showNext();
        return;
    }
    if (earlier(m_current)) {
        // A message up for 700 ms has 500 ms left; one up for 1500 ms gives -300, raised to 0. The
        // running timer is shortened here, never extended.
        const qint64 left = kSupersededShownMs - (now - m_shownSinceMs);
        if (left < m_timer.remainingTime()) {
            m_timer.start(int(std::max<qint64>(0, left)));
        }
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
    m_shownSinceMs = m_clock.elapsed();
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
