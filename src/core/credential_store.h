#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace varnhold {

// A flat, secret map from text keys to text values. Every operation fails by
// throwing (std::exception); error texts never carry a stored value.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The value, or nothing when the key is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Creates or replaces the value.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the key; an absent key is no error.
    virtual QCoro::Task<> remove(QString key) = 0;
    // Removes every key.
    virtual QCoro::Task<> deleteAll() = 0;
};

} // namespace varnhold
