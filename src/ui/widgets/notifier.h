#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

namespace varnhold {

// The app-wide snackbar queue (title, message, duration), drawn by the shell
// at the bottom of the window, one at a time. The composition root makes one
// and hands it to whoever shows messages.
//
// Messages of one action (posted close together) show in turn; a message of a
// later action supersedes those of earlier ones: the queued ones are dropped
// and the one showing stays only until it has been up for kSupersededShownMs.
class Notifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showing READ isShowing NOTIFY currentChanged)
    Q_PROPERTY(QString title READ currentTitle NOTIFY currentChanged)
    Q_PROPERTY(QString message READ currentMessage NOTIFY currentChanged)
    // Drawn in the palette's error colours.
    Q_PROPERTY(bool error READ isCurrentError NOTIFY currentChanged)

public:
    static constexpr int kDefaultDurationMs = 3000;
    // Messages posted within this span of each other belong to one action.
    static constexpr int kSameActionMs = 500;
    // How long a superseded message still shows, counted from when it appeared.
    static constexpr int kSupersededShownMs = 1200;

    explicit Notifier(QObject* parent = nullptr);

    Q_INVOKABLE void show(const QString& title, const QString& message, int durationMs = kDefaultDurationMs);
    Q_INVOKABLE void showError(const QString& title, const QString& message, int durationMs = kDefaultDurationMs);
    // True when a snackbar is showing or queued.
    bool hasAny() const { return m_showing || !m_queue.empty(); }
    Q_INVOKABLE void dismissAll();

    bool isShowing() const { return m_showing; }
    QString currentTitle() const { return m_current.title; }
    QString currentMessage() const { return m_current.message; }
    int currentDurationMs() const { return m_current.durationMs; }
    bool isCurrentError() const { return m_current.error; }
    int queuedCount() const { return static_cast<int>(m_queue.size()); }

signals:
    void currentChanged();

private:
    struct Entry {
        QString title;
        QString message;
        int durationMs = kDefaultDurationMs;
        bool error = false;
        qint64 postedMs = 0;
    };
    void post(Entry entry);
    void showNext();

    std::deque<Entry> m_queue;
    Entry m_current;
    bool m_showing = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_shownSinceMs = 0;
};

} // namespace varnhold
