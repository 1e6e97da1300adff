#pragma once

// The app's busy flag and last error, shared by the parts of the engine that
// load and store (game data, rosters, start-up); the lifecycle shows them.

#include <QObject>
#include <QString>

namespace varnhold {

class AppStatus : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    QString error() const { return m_error; }
    // A null error and an empty one differ: clearing to null is announced.
    void setError(const QString& error);

signals:
    void isLoadingChanged();
    void errorChanged();

private:
    bool m_isLoading = false;
    QString m_error;
};

} // namespace varnhold
