#pragma once

// Pasted text to a roster over the game data in a folder: the catalogue is the one
// the text's header names, allied units see the allied catalogue's entries too, and
// the building happens on a workbench of its own, so the work may run off the UI
// thread and leaves the screens' catalogue alone.

#include "exchange/text_import.h"

#include <QString>
#include <QStringList>

namespace varnhold {

class RosterWorkbench;

// The catalogue whose entries allied units are looked up in.
inline const QString kAlliedCatalogueHint = QStringLiteral("Agents of the Imperium");

// The importer's view of a workbench.
TextImportEngine workbenchImportEngine(RosterWorkbench& bench);

struct FolderTextImport {
    TextImportResult result;
    QString catalogueName;
    // Empty when no allied entries were joined.
    QString alliedCatalogueName;
};

class TextImportService {
public:
    explicit TextImportService(QString gameDataFolder);

    // The folder's catalogues by file name, without extension, in name order.
    QStringList catalogueNames() const;
    // Throws TextImportFormatError for unreadable text, std::runtime_error when the
    // game data is missing or no roster can be built.
    FolderTextImport importText(const QString& text) const;

private:
    QString m_folder;
};

} // namespace varnhold
