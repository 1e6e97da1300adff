#pragma once

// The small preference store: texts by key in an INI file, in the form
// QSettings reads and writes, so that the files of earlier versions load.
// Every change replaces the whole file through the checked writer: a change
// the disk refuses is said and leaves the file as it was. (QSettings is not
// used: its final buffered write loses its error, leaving a file cut short,
// its earlier keys gone, and reporting no error.)

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

// Texts by key; a key under an INI section other than [General] is "section/key".
using PreferenceValues = QMap<QString, QString>;

// The texts of an INI file's bytes. Whatever does not read as a key and a
// text is skipped; a value written as a list is its items joined by ",".
PreferenceValues parsePreferenceIni(QByteArrayView bytes);
// An INI file holding `values`, which parsePreferenceIni reads back unchanged.
QByteArray formatPreferenceIni(const PreferenceValues& values);

class PreferenceFile {
public:
    explicit PreferenceFile(QString path);
    QString path() const { return m_path; }

    // Every stored text; none for a missing file. Throws KindedError when the
    // file cannot be read.
    PreferenceValues readAll() const;
    std::optional<QString> read(const QString& key) const;
    // Sets the texts of `set` and removes `removed` in one write of the whole
    // file. Throws KindedError with the player's words when the file cannot be
    // read or written; the file is then as it was. A change that leaves every
    // text as it is writes nothing.
    void change(const PreferenceValues& set, const QStringList& removed = {}) const;

private:
    QString m_path;
};

} // namespace varnhold
