#pragma once

#include "core/json.h"
#include "gamedata/irulesdatabase.h"
#include "rules/reference_models.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace varnhold {

class HttpClient;

// Where the rules web application lives and how long its requests may take.
struct StratagemServiceOptions {
    QString siteRoot; // scheme and host of the rules web application
    std::chrono::milliseconds pageTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds bundleTimeout{std::chrono::seconds(120)};
    std::chrono::milliseconds versionCheckTimeout{std::chrono::seconds(10)};

    // The configured rules web application address with the default limits.
    static StratagemServiceOptions fromEndpoints();
};

// The tenth-edition rules database: cut out of the rules web application's script
// bundle, repaired into JSON, cached in "<appData>/39voradata/processed_data.json"
// and answered from memory. The composition root makes the app's one instance;
// tests build their own. Queries never throw: they log and answer an empty result.
class StratagemService : public QObject, public IRulesDatabaseRefresher {
    Q_OBJECT
public:
    explicit StratagemService(StratagemServiceOptions options, QObject* parent = nullptr);
    ~StratagemService() override;

    // Acquisition and cache.
    QCoro::Task<std::shared_ptr<const Json>> fetchAndProcessData();
    QCoro::Task<bool> checkForRemoteVersionUpdate() override;
    QCoro::Task<> refetchRulesDatabase() override;
    QCoro::Task<> loadCachedData();
    static QCoro::Task<QString> cacheFilePath();
    // Writes the document whole and atomically, `data_version` first so that the
    // version check's short read of the file finds it.
    static void writeCacheFile(const QString& path, const Json& document);
    static QByteArray encodeCacheDocument(const Json& document);

    static QString cleanText(const QString& text);

    // The document in memory, null until loaded.
    std::shared_ptr<const Json> data() const { return m_data; }
    std::optional<QString> coreRulesPublicationId() const { return m_coreRulesPublicationId; }

    // The name of the catalogue currently loaded, read by the army-rule query;
    // set by the owner (the roster engine's current catalogue). Without one no
    // catalogue is loaded.
    void setCurrentCatalogueNameProvider(std::function<QString()> provider);

    // Army and detachment rules.
    QCoro::Task<QList<ArmyRule>> getArmyRules(QString detachmentName, bool firstRun = true);
    QCoro::Task<QList<ArmyRule>> getArmyRulesByFaction(QString factionName);
    QCoro::Task<QList<DetachmentRule>> getDetachmentRules(QString detachmentName);

    // Stratagems and enhancements.
    QCoro::Task<QList<Stratagem>> getStratagemsByDetachment(QString detachmentName);
    QCoro::Task<QList<Stratagem>> getGenericStratagems();
    QCoro::Task<QList<Enhancement>> getEnhancementsByDetachment(QString detachmentName);

    // Core rules.
    QCoro::Task<QList<RuleSection>> getCoreRuleSections(std::optional<QString> sectionId = {});
    QCoro::Task<QList<RuleContainer>> getSectionContainers(QString sectionId);
    QCoro::Task<QList<CoreRuleSearchEntry>> getCoreRulesSearchIndex();
    std::optional<QString> resolveCoreRulesPublicationId();

    // Factions, detachments and units.
    QCoro::Task<QStringList> getAllFactions();
    QCoro::Task<QStringList> getDetachmentsByFaction(QString faction);
    QCoro::Task<QList<std::pair<QString, QString>>> getDetachmentsWithFactions();
    QCoro::Task<QList<Unit>> getUnitsByFaction(QString faction);
    QCoro::Task<QList<UnitWithFactions>> getUnitsWithFactions();
    QCoro::Task<QList<StratagemWithDetachment>> getAllStratagemsWithDetachments();
    QCoro::Task<QHash<QString, QStringList>> getUnitKeywordsIndex();
    static QString stripPublicationPrefix(const QString& publicationName);

    // The datasheet page's map of one datasheet, with its leader links.
    QCoro::Task<UnitDetails> getUnitDetails(QString datasheetId);

    // Counts every replacement of the document in memory; values derived from
    // the data (search indexes) are stale once it moves on.
    quint64 dataGeneration() const { return m_generation; }

signals:
    // The document in memory was replaced by newly fetched data; every value
    // derived from the old data (search indexes) must be rebuilt.
    void dataReplaced();

private:
    struct Response {
        int status = 0;
        QByteArray body;
    };

    // The bundle is fetched without following redirects: only the address
    // checked against the rules site is read.
    QCoro::Task<Response> get(QUrl url, std::chrono::milliseconds timeout, bool followRedirects,
                              QByteArray range = {});
    QCoro::Task<QString> bundleAddressFromPage();
    std::optional<QUrl> allowedBundleAddress(const QString& address) const;
    QCoro::Task<std::optional<long long>> localDataVersion();

    QCoro::Task<std::shared_ptr<const Json>> loadedData();
    QCoro::Task<bool> loadCacheDirectly(const QString& missingWarning);
    void storeData(std::shared_ptr<const Json> document);

    QCoro::Task<std::optional<ArmyRule>> evaluateArmyRule(std::shared_ptr<const Json> doc,
                                                          std::string armyRuleId,
                                                          bool firstRun);

    StratagemServiceOptions m_options;
    HttpClient* m_http;
    std::shared_ptr<const Json> m_data;
    std::optional<QString> m_coreRulesPublicationId;
    quint64 m_generation = 0;
    // The missing database was logged: until it arrives, a look that finds it
    // missing again says so at debug level only.
    bool m_missingReported = false;
    // A fetch that could not reach the site was logged.
    bool m_unreachableReported = false;
    std::function<QString()> m_currentCatalogueName;
    // Each faction's units as last worked out from the data in memory; the roster
    // lookup reads every faction's list, so it must not redo the joins each time.
    QHash<QString, QList<Unit>> m_unitsByFaction;
};

} // namespace varnhold
