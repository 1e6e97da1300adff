/*
 * Marks the ads service as started without loading any ads: onInit queues initialize, which
 * records the outcome through setInitialized.
 */
#include "core/admob_service.h"

#include "core/internal/core_log.h"
#include "core/platform_name.h"

#include <QMetaObject>

#include <exception>

namespace varnhold {

AdMobService::AdMobService(QObject* parent) : QObject(parent) {}

void AdMobService::onInit()
{
    kCoreLog.info(QStringLiteral("AdMobService initializing on ") + platformName());
    // Queued, so onInit returns first and initialize runs later from the event loop of this
    // object's thread.
    QMetaObject::invokeMethod(this, &AdMobService::initialize, Qt::QueuedConnection);
}

void AdMobService::initialize()
{
    try {
        kCoreLog.debug(QStringLiteral("Ads not supported on this platform"));
        setInitialized(true);
    } catch (const std::exception& e) {
        kCoreLog.error(QStringLiteral("Error initializing AdMob: ") + QString::fromUtf8(e.what()));
        setInitialized(false);
    }
}

void AdMobService::setInitialized(bool value)
{
    // Signals only real changes; repeating the same value emits nothing.
    if (m_initialized != value) {
        m_initialized = value;
        emit isInitializedChanged();
    }
}

} // namespace varnhold
