#pragma once

// Small site icons for profile links, looked up by host from a favicon
// service and kept on disk. A host is asked on the network once per run:
// later askers wait for the answer in flight, a failed host stays without
// an icon until the next run. Only PNG or ICO bodies up to a size limit are
// kept, under a file name made from the host with anything but letters,
// digits, "." and "-" replaced.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace varnhold {

class HttpClient;

class FaviconCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxIconBytes = 64 * 1024;

    // serviceBase: scheme and host of the lookup service, such as "https://www.google.com".
    FaviconCache(QString serviceBase, QString folder, QObject* parent = nullptr);
    ~FaviconCache() override;

    // The icon file of an address's host, or nothing (no host, or no icon).
    QCoro::Task<std::optional<QString>> iconFor(QString url);
    // What the memory holds for a host without asking anybody.
    std::optional<std::optional<QString>> known(const QString& host) const;
    void setRequestLimit(std::chrono::milliseconds limit) { m_limit = limit; }

    static bool looksLikeIcon(const QByteArray& body);

signals:
    void resolved(const QString& host);

private:
    QCoro::Task<std::optional<QString>> fetch(QString host);

    QString m_service;
    QString m_folder;
    std::unique_ptr<HttpClient> m_client;
    QHash<QString, std::optional<QString>> m_memory;
    QSet<QString> m_inFlight;
    std::chrono::milliseconds m_limit{15000};
    bool m_leftoversCleared = false;
};

} // namespace varnhold
