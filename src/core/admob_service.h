#pragma once

#include <QObject>

namespace varnhold {

// The ads service: this platform shows no ads, so it only logs and records
// that its start-up ended. Nothing else reads it.
class AdMobService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)
public:
    explicit AdMobService(QObject* parent = nullptr);

    // Container start hook: logs and starts the initialisation without waiting.
    void onInit();
    bool isInitialized() const { return m_initialized; }

signals:
    void isInitializedChanged();

private:
    void initialize();
    void setInitialized(bool value);

    bool m_initialized = false;
};

} // namespace varnhold
