/*
 * Turns Qt's callback-based host lookup into a coroutine: the awaiter suspends the caller, stores
 * the answer and resumes it from the callback.
 */
#include "gamedata/ihost_lookup.h"

#include <QCoreApplication>
#include <QHostInfo>

#include <coroutine>
#include <memory>
#include <stdexcept>

namespace varnhold {

namespace {

struct LookupAwaiter {
    QString host;
    std::shared_ptr<QHostInfo> result = std::make_shared<QHostInfo>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto out = result;
        QHostInfo::lookupHost(host, QCoreApplication::instance(), [out, h](const QHostInfo& info) {
            *out = info;
            // The result must be stored before this call, because resuming runs await_resume,
            // which reads it at once.
            h.resume();
        });
    }
    QHostInfo await_resume() const { return *result; }
};

} // namespace

QCoro::Task<QList<QHostAddress>> SystemHostLookup::lookup(QString host)
{
    const QHostInfo info = co_await LookupAwaiter{host};
    // An unknown host counts as an answer, not a failure: the caller gets an empty list instead of
    // an exception.
    if (info.error() == QHostInfo::NoError || info.error() == QHostInfo::HostNotFound) {
        co_return info.addresses();
    }
    throw std::runtime_error(("Failed host lookup: '" + host + "' (" + info.errorString() + ")").toStdString());
}

} // namespace varnhold
