#include "play/play_store.h"

#include <QSettings>

#include <stdexcept>

namespace varnhold {

namespace {

void check(QSettings& settings)
{
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        throw std::runtime_error("the preference store cannot be written: "
                                 + settings.fileName().toStdString());
    }
}

} // namespace

IniPlayStore::IniPlayStore(QString filePath)
    : m_path(std::move(filePath))
{
}

std::optional<QString> IniPlayStore::read(const QString& key)
{
    QSettings settings(m_path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        throw std::runtime_error("the preference store cannot be read");
    }
    const QVariant v = settings.value(key);
    if (!v.isValid()) {
        return std::nullopt;
    }
    return v.toString();
}

void IniPlayStore::write(const QString& key, const QString& value)
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(key, value);
    check(settings);
}

void IniPlayStore::remove(const QStringList& keys)
{
    QSettings settings(m_path, QSettings::IniFormat);
    for (const auto& k : keys) {
        settings.remove(k);
    }
    check(settings);
}

} // namespace varnhold
