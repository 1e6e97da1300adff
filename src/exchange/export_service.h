#pragma once

// The exports of the roster editor's export dialog. The editor builds one per
// screen; every operation asks its questions and reports its failures through
// the prompts and never fails to its caller.

#include "cloud/shared_army_list.h"
#include "core/endpoints.h"
#include "core/lifetime.h"
#include "exchange/export_prompts.h"
#include "exchange/iexport_service.h"
#include "exchange/outside_tools.h"
#include "exchange/text_export.h"

#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class FirebaseRestService;
class HttpClient;
class SelectionEntryGroup;
class StratagemService;

struct ExportServiceDeps {
    IExportPrompts* prompts = nullptr;
    Endpoints endpoints = Endpoints::current();
    // The player settings and the editor's current roster, read at each export.
    std::function<TextExportContext()> textContext;
    // The shared entry groups that name each selection's group in the roster JSON.
    std::function<QList<SelectionEntryGroup>()> sharedGroups;
    // Creates a share of the roster on the backend and gives its link.
    std::function<QCoro::Task<QString>(ArmyListPtr)> createShare;
    std::function<bool()> isOnline;
    // The opponent roster the play view stored (roster XML), empty when none.
    std::function<QString()> opponentRosterXml;
    // The application data folder (stored rosters lie in its army_lists/).
    std::function<QCoro::Task<QString>()> dataDir;
    // A fresh folder for one export's files.
    std::function<QString()> exportFolder;
    // How long an outside tool may take to answer a request; a tool that hangs
    // ends in the export's failure message instead of in nothing at all.
    std::chrono::milliseconds outsideToolLimit{60000};
};

class ExportService : public IExportService {
public:
    explicit ExportService(ExportServiceDeps deps);
    ~ExportService() override;

    QCoro::Task<> exportText(ArmyListPtr roster, QString behavior = QStringLiteral("short"),
                             bool includeUndeployed = false) override;
    QCoro::Task<> showWebSharingDialog(ArmyListPtr roster) override;
    QCoro::Task<> exportRoszFile(ArmyListPtr roster) override;
    QCoro::Task<> exportRosterJson(ArmyListPtr roster) override;
    QCoro::Task<> exportPdf(ArmyListPtr roster) override;
    QCoro::Task<> exportToYellowScribe(ArmyListPtr roster) override;
    QCoro::Task<> exportToAuspexArray(ArmyListPtr roster) override;
    QCoro::Task<> exportToDaimonUnitCrunch(ArmyListPtr roster) override;
    QCoro::Task<> exportToArmyAssist(ArmyListPtr roster) override;
    QCoro::Task<> exportToAdeptusMinimus(ArmyListPtr roster) override;
    QCoro::Task<> exportToGameDatacards(ArmyListPtr roster) override;
    QCoro::Task<> exportRosterJsonEncodedTest(ArmyListPtr roster) override;

    // The text in a style; `skipWebLink` leaves the "wtc" link line out without asking the backend.
    QCoro::Task<QString> generateTextExport(ArmyListPtr roster, QString behavior, TextExportOptions options = {});
    Json buildRosterJson(const ArmyList& roster) const;
    // The code YellowScribe gives for the roster's stored file; throws.
    QCoro::Task<QString> generateYellowScribeCode(ArmyListPtr roster);
    // The Auspex Array address to open; throws.
    QCoro::Task<QUrl> createAuspexArrayShareUrl(QString json, QString fileName, QString opponentJson = {},
                                                QString opponentFileName = {});

    // The last folder an export wrote into (tests look there).
    QString lastExportFolder() const { return m_lastFolder; }

private:
    QCoro::Task<> exportPayloadTool(ArmyListPtr roster, OutsideTool tool);
    // Opens the address when allowed; else the redirect page (when allowed), else the clipboard.
    QCoro::Task<> openAddress(QUrl address, OutsideTool tool, bool allowLocalRedirect);
    QCoro::Task<QString> storedRosterXml(const ArmyList& roster);
    QCoro::Task<bool> backendReachable();
    QString exportFolder();
    TextExportContext textContext() const;
    void fail(const QString& title, const QString& prefix, const std::exception& e);

    ExportServiceDeps m_deps;
    std::unique_ptr<HttpClient> m_http;
    QString m_lastFolder;
    // An export may still wait (for a tool's answer, a dialog) when the service
    // goes; it then ends without touching the service or its prompts.
    LifetimeToken m_lifetime;
};

// What the roster editor builds its ExportService from, one per editor screen;
// the composition root fills it and keeps it in the service locator.
struct ExportServiceFactory {
    ExportServiceDeps deps;
    std::unique_ptr<ExportService> make() const { return std::make_unique<ExportService>(deps); }
};

// The share payload's rules and texts: the rules database (may be null) and this
// library's text exports.
class ExportSharePayloadSources : public ISharePayloadSources {
public:
    explicit ExportSharePayloadSources(StratagemService* rules, std::function<TextExportContext()> textContext = {});
    QCoro::Task<Json> stratagemsOf(QString detachment) override;
    QCoro::Task<Json> detachmentRulesOf(QString detachment) override;
    QCoro::Task<Json> armyRulesOf(QString detachment) override;
    QCoro::Task<QString> textExport(ArmyListPtr roster, QString style) override;

private:
    StratagemService* m_rules;
    std::function<TextExportContext()> m_textContext;
};

// Share creation through the share client: the roster XML, the payload with its
// texts and rules, then the share request.
std::function<QCoro::Task<QString>(ArmyListPtr)> shareCreator(std::shared_ptr<FirebaseRestService> client,
                                                              std::shared_ptr<ISharePayloadSources> sources);

} // namespace varnhold
