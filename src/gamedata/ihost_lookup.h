#pragma once

// The host-name lookup that tells a download whether the machine is online.

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>

namespace varnhold {

class IHostLookup {
public:
    virtual ~IHostLookup() = default;
    // The addresses of the host; empty when it has none (offline). Throws
    // std::runtime_error when the lookup itself fails.
    virtual QCoro::Task<QList<QHostAddress>> lookup(QString host) = 0;
};

// The platform's resolver (QHostInfo).
class SystemHostLookup : public IHostLookup {
public:
    QCoro::Task<QList<QHostAddress>> lookup(QString host) override;
};

} // namespace varnhold
