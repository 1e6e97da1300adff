#pragma once

// Where the play view keeps its texts: the small preference store. Reads give
// nothing for a missing key; every operation throws when the store fails.

#include "core/preference_file.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

class IPlayStore {
public:
    virtual ~IPlayStore() = default;
    virtual std::optional<QString> read(const QString& key) = 0;
    virtual void write(const QString& key, const QString& value) = 0;
    virtual void remove(const QStringList& keys) = 0;
    // Sets `set` and removes `removed` together: all of it is stored or none.
    virtual void change(const PreferenceValues& set, const QStringList& removed) = 0;
};

// The INI file of the small preference store; a refused write throws with the
// player's words and leaves the file as it was.
class IniPlayStore : public IPlayStore {
public:
    explicit IniPlayStore(QString filePath);
    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QStringList& keys) override;
    void change(const PreferenceValues& set, const QStringList& removed) override;

private:
    PreferenceFile m_file;
};

} // namespace varnhold
