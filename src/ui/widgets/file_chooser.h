#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

namespace varnhold {

// The state of the app's own file dialog, for saving a file or opening one:
// the folder being looked at, its folders and the files of the offered kinds,
// and the name typed or picked. It needs nothing beyond Qt itself, so it
// works on any machine.
class FileChooser : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool opening READ opening NOTIFY folderChanged)
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(bool canAccept READ canAccept NOTIFY fileNameChanged)
    Q_PROPERTY(QString filterText READ filterText NOTIFY folderChanged)

public:
    using QObject::QObject;

    // Saving: opens on the folder last chosen from this session (else the
    // documents folder, else home) with the suggested name.
    void start(const QString& suggestedName, const QString& filterLabel, const QString& extension);
    // Opening: the same folder, no name yet, files with any of the extensions.
    Q_INVOKABLE void startOpen(const QString& filterLabel, const QStringList& extensions);

    bool opening() const { return m_opening; }
    QString folder() const { return m_folder; }
    // Folders first, then files of the offered kinds, each by name without
    // regard to case; hidden ones are left out. Each entry: name, folder.
    QVariantList entries() const { return m_entries; }
    bool canGoUp() const;
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& name);
    // A name to save under (not blank, no folder separator, not "." or ".."),
    // or, when opening, a file of this folder.
    bool canAccept() const;
    QString filterText() const;

    Q_INVOKABLE void openFolder(const QString& name);
    Q_INVOKABLE void goUp();
    // The file chosen: when saving, the offered extension is added to a name
    // without it. An empty URL when the name cannot be taken.
    Q_INVOKABLE QUrl chosenFile();

signals:
    void folderChanged();
    void fileNameChanged();

private:
    void begin(const QString& filterLabel, const QStringList& extensions, bool opening);
    void show(const QString& folder);

    bool m_opening = false;
    QString m_folder;
    QString m_lastFolder;
    QVariantList m_entries;
    QString m_fileName;
    QString m_filterLabel;
    QStringList m_extensions;
};

} // namespace varnhold
