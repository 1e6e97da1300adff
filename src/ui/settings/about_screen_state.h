#pragma once

// The about page: the installed version, the outside links and the two log
// tools. Each action reports only what really happened.

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace varnhold {

class LogExportService;
class Notifier;

// What the about page works with; the composition root fills it in and
// installs it on the QML engine.
struct AboutUiServices {
    Notifier* notifier = nullptr;
    LogExportService* logs = nullptr;
    // The installed version; empty when it cannot be read.
    std::function<QString()> version;
    QUrl communityChat;
    QUrl productWebsite;
    // Opens an address in the outside browser; false when it did not.
    std::function<bool(const QUrl&)> launchUrl;
};

class AboutScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString version READ version NOTIFY changed)
    // True while an export or a clearing runs.
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)

public:
    explicit AboutScreenState(QObject* parent = nullptr);
    explicit AboutScreenState(const AboutUiServices& services, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    // "Unknown" when it cannot be read.
    QString version() const;
    bool isBusy() const { return m_running > 0; }

    Q_INVOKABLE void launchDiscord();
    Q_INVOKABLE void launchQuellmoor();
    Q_INVOKABLE void exportLogs() { exportLogsAsync(); }
    Q_INVOKABLE void clearLogs() { clearLogsAsync(); }

    QCoro::Task<> exportLogsAsync();
    QCoro::Task<> clearLogsAsync();

    // The product website's page of the other game.
    QUrl quellmoorUrl() const;

signals:
    void changed();

private:
    void showError(const QString& title, const QString& message);

    AboutUiServices m_services;
    int m_running = 0;
};

} // namespace varnhold
