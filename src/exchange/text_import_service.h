#pragma once

// Pasted text to a roster over the game data in a folder: the catalogue is the one
// the text's header names, allied units see the allied catalogue's entries too, and
// the building happens on a workbench of its own, so the work may run off the UI
// thread and leaves the screens' catalogue alone.

#include "exchange/text_import.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

class RosterWorkbench;

// The catalogue whose entries allied units are looked up in.
inline const QString kAlliedCatalogueHint = QStringLiteral("Agents of the Imperium");

// The importer's view of a workbench.
TextImportEngine workbenchImportEngine(RosterWorkbench& bench);

// Which catalogue a text is for: the one its header names, or, when nothing names
// one, the catalogues the player chooses from, likeliest first.
struct CatalogueChoice {
    std::optional<QString> chosen;
    QStringList choices;
};

// What an import found beside what its text announced, told before anything is saved.
struct TextImportSummary {
    qint64 unitsFound = 0;
    qint64 unitsAnnounced = 0;
    qint64 pointsFound = 0;
    std::optional<qint64> pointsAnnounced;
    // The names of the detachment, units, models and wargear that matched nothing.
    QStringList unmatched;
    // The warnings naming what the text carries and the roster does not take back:
    // notes, counters, lines no rule placed.
    QStringList leftOut;
    // The warnings naming what the import changed so that the roster holds
    // together: a Warlord named, a mandatory option added, a count mended.
    QStringList repaired;
};

TextImportSummary summarizeImport(const ParsedRoster& parsed, const TextImportResult& result);

struct FolderTextImport {
    // No roster when the player must choose the catalogue first.
    TextImportResult result;
    QString catalogueName;
    // Empty when no allied entries were joined.
    QString alliedCatalogueName;
    QStringList catalogueChoices;
    TextImportSummary summary;
};

class TextImportService {
public:
    explicit TextImportService(QString gameDataFolder);

    // The folder's catalogues by file name, without extension, in name order.
    QStringList catalogueNames() const;
    CatalogueChoice chooseCatalogue(const ParsedRoster& parsed) const;
    // Throws TextImportFormatError for unreadable text, std::runtime_error when the
    // game data is missing or no roster can be built. Without a catalogue given and
    // none named by the text, gives the choices and no roster.
    FolderTextImport importText(const QString& text, const std::optional<QString>& catalogue = std::nullopt) const;

private:
    QString m_folder;
};

} // namespace varnhold
