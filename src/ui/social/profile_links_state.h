#pragma once

// A profile's links as chips: label, kind of site and its colour, the
// site's own icon once fetched. A link opens in the outside browser only
// after the player confirmed, and only when it is http or https with a
// host; the question names that host beside the label.

#include "social_ui_services.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

namespace varnhold {

class ProfileLinksState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)

public:
    ProfileLinksState(SocialUiServices services, QObject* parent = nullptr);

    // Rows of {url, label}, in order.
    Q_INVOKABLE void setLinks(const QVariantList& links);
    // The question before opening; "" when the address may not be opened at all.
    Q_INVOKABLE QString confirmText(int row) const;
    // After "Open": opens an allowed address; false when nothing was opened.
    Q_INVOKABLE bool open(int row);

    QVariantList chips() const;

signals:
    void changed();

private:
    struct Link {
        QString url;
        QString label;
    };
    SocialUiServices m_services;
    QList<Link> m_links;
};

// The icon of one link chip: the fetched site icon's file address, or "" for
// the drawn icon of the site's kind.
class FaviconIconState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    FaviconIconState(SocialUiServices services, QString url, QObject* parent = nullptr);

    Q_INVOKABLE void start();
    QUrl source() const { return m_source; }
    bool loaded() const { return m_loaded; }

signals:
    void changed();

private:
    QCoro::Task<> runLoad();

    SocialUiServices m_services;
    QString m_url;
    QUrl m_source;
    bool m_loaded = false;
};

} // namespace varnhold
