/*
 * Passes each call straight to one PreferenceFile; writing and removing are one-sided forms of its
 * change call, so the three storing calls share a single path.
 */
#include "play/play_store.h"

namespace varnhold {

IniPlayStore::IniPlayStore(QString filePath)
    : m_file(std::move(filePath))
{
}

std::optional<QString> IniPlayStore::read(const QString& key)
{
    return m_file.read(key);
}

void IniPlayStore::write(const QString& key, const QString& value)
{
    m_file.change({{key, value}});
}

void IniPlayStore::remove(const QStringList& keys)
{
    m_file.change({}, keys);
}

void IniPlayStore::change(const PreferenceValues& set, const QStringList& removed)
{
    m_file.change(set, removed);
}

} // namespace varnhold
