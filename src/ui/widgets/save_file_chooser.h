#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

namespace varnhold {

// The app's own save-as dialog's state: the folder being looked at, its
// folders and the files of the offered kind, and the name typed. It needs
// nothing beyond Qt itself, so saving works on any machine.
class SaveFileChooser : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY fileNameChanged)
    Q_PROPERTY(QString filterText READ filterText NOTIFY folderChanged)

public:
    using QObject::QObject;

    // Opens on the folder last saved to this session (else the documents
    // folder, else home) with the suggested name.
    void start(const QString& suggestedName, const QString& filterLabel, const QString& extension);

    QString folder() const { return m_folder; }
    // Folders first, then files with the offered extension, each by name
    // without regard to case; hidden ones are left out. Each entry: name, folder.
    QVariantList entries() const { return m_entries; }
    bool canGoUp() const;
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& name);
    // A name to save under: not blank, no folder separator, not "." or "..".
    bool canSave() const;
    QString filterText() const;

    Q_INVOKABLE void openFolder(const QString& name);
    Q_INVOKABLE void goUp();
    // The path to save to, with the offered extension added when the name has
    // none; an empty URL when the name cannot be saved under.
    Q_INVOKABLE QUrl chosenFile();

signals:
    void folderChanged();
    void fileNameChanged();

private:
    void show(const QString& folder);

    QString m_folder;
    QString m_lastFolder;
    QVariantList m_entries;
    QString m_fileName;
    QString m_filterLabel;
    QString m_extension;
};

} // namespace varnhold
