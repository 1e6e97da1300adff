// The controller's game systems and catalogues: which are downloaded, which are
// loaded, the update of all of them and the recalculation of the stored rosters
// of an updated one.

#include "engine/app_controller.h"
#include "core/error.h"

#include "core/logging_service.h"
#include "engine/constants.h"
#include "engine/igamedatalibrary.h"
#include "engine/iusernotifier.h"

#include <algorithm>

namespace varnhold {

namespace {

constexpr int kBranchNoticeMs = 5000;

} // namespace

QString AppController::normalizeGameSystemName(const QString& name)
{
    QString normalized = name;
    normalized.replace(gamekeys::kLegacyBranchName, gamekeys::kMainBranch);
    if (!normalized.contains(QLatin1Char('_'))) {
        normalized += QLatin1Char('_') + gamekeys::kMainBranch;
    }
    return normalized;
}

QString AppController::formatGameSystemName(const QString& gameSystemId)
{
    const QStringList pieces = gameSystemId.split(QLatin1Char('_'));
    const QString system = pieces.first().toLower();
    const QString branch = pieces.size() > 1 ? pieces.at(1) : QString();
    LoggingService::debug(QStringLiteral("Branch: %1").arg(branch));
    const QString shown = system == gamekeys::kMainGameSystem ? QString(gamekeys::kMainGameSystemDisplayName)
                                                               : system;
    if (pieces.size() > 1 && branch != gamekeys::kMainBranch) {
        return QStringLiteral("%1 (%2)").arg(shown, branch);
    }
    return shown;
}

QCoro::Task<> AppController::loadGameSystems()
{
    QPointer<AppController> self(this);
    LoggingService::debug(QStringLiteral("AppController: Loading game systems"));
    setIsLoading(true);
    setError(QString());
    try {
        QStringList systems;
        if (m_services.gameSystemLibrary) {
            systems = co_await m_services.gameSystemLibrary->getDownloadedGameSystems();
        }
        if (!self) {
            co_return;
        }
        m_gameSystems = systems;
        emit gameSystemsChanged();
        LoggingService::debug(QStringLiteral("AppController: Loaded systems: %1").arg(systems.join(QStringLiteral(", "))));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        LoggingService::error(QStringLiteral("AppController: Error loading game systems: %1").arg(text));
        if (self) {
            setError(text);
        }
    }
    if (self) {
        setIsLoading(false);
        LoggingService::info(QStringLiteral("AppController: Game systems loaded. Count: %1").arg(m_gameSystems.size()));
    }
}

void AppController::selectGameSystem(const QString& gameSystemId)
{
    loadCatalogues(gameSystemId);
    [](QPointer<AppController> self, QString id) -> QCoro::Task<> {
        try {
            co_await self->loadGameSystem(id);
        } catch (...) {
            // Already logged and shown through `error`.
        }
    }(this, gameSystemId);
}

QCoro::Task<> AppController::loadGameSystem(const QString& gameSystemId)
{
    QPointer<AppController> self(this);
    setIsLoading(true);
    try {
        if (!m_services.catalogueLoader) {
            throw std::runtime_error("No .gst file found");
        }
        std::shared_ptr<GameSystem> gameSystem = co_await m_services.catalogueLoader->loadGameSystem(gameSystemId);
        if (!self) {
            co_return;
        }
        setCurrentGameSystem(std::move(gameSystem));
        setIsLoading(false);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        LoggingService::error(QStringLiteral("Error loading game system: %1").arg(text));
        if (self) {
            setError(text);
            setIsLoading(false);
        }
        throw;
    }
}

QCoro::Task<> AppController::loadCatalogues(const QString& gameSystemId)
{
    QPointer<AppController> self(this);
    setIsLoading(true);
    try {
        QStringList names;
        if (m_services.catalogueLoader) {
            names = co_await m_services.catalogueLoader->loadCatalogues(gameSystemId);
        }
        if (!self) {
            co_return;
        }
        m_catalogues = names;
        emit cataloguesChanged();
        LoggingService::debug(QStringLiteral("Loaded Catalogues: %1").arg(names.size()));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        LoggingService::error(QStringLiteral("Error loading catalogues: %1").arg(text));
        if (self) {
            setError(text);
        }
    }
    if (self) {
        setIsLoading(false);
    }
}

QCoro::Task<> AppController::loadCatalogue(const QString& gameSystemId, const QString& catalogueName)
{
    QPointer<AppController> self(this);
    setIsLoading(true);
    try {
        if (!m_services.catalogueLoader) {
            throw std::runtime_error("No .cat file found");
        }
        std::shared_ptr<Catalogue> catalogue =
            co_await m_services.catalogueLoader->loadCatalogue(gameSystemId, catalogueName);
        if (!self) {
            co_return;
        }
        const QString name = catalogue ? catalogue->name : QString();
        setCurrentCatalogue(std::move(catalogue), m_services.catalogueLoader->libraries());
        LoggingService::info(QStringLiteral("Loaded Catalogue: %1").arg(name));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        LoggingService::error(QStringLiteral("Error loading catalogue: %1").arg(text));
        if (self) {
            setError(text);
        }
    }
    if (self) {
        setIsLoading(false);
    }
}

QCoro::Task<QMap<QString, QStringList>> AppController::checkAllGameSystemsForUpdates(
    std::function<void(const QString&)> progress)
{
    QPointer<AppController> self(this);
    auto report = [&progress](const QString& text) {
        if (progress) {
            progress(text);
        }
    };
    try {
        LoggingService::info(QStringLiteral("Checking all game systems for updates"));
        setIsLoading(true);

        report(QStringLiteral("Cleaning up duplicate game systems..."));
        if (m_services.gameSystemLibrary) {
            co_await m_services.gameSystemLibrary->cleanupDuplicateGameSystems();
            if (!self) {
                co_return {};
            }
        }
        QMap<QString, QStringList> result;
        if (m_services.repositoryUpdater) {
            result = co_await m_services.repositoryUpdater->checkAndUpdateRepositories(progress);
        }
        if (!self) {
            co_return result;
        }

        for (const QString& id : result.value(kUpdatedKey)) {
            report(QStringLiteral("Updating %1...").arg(formatGameSystemName(id)));
            co_await refreshGameSystemArmyLists(id);
            if (!self) {
                co_return result;
            }
        }
        for (const QString& id : result.value(kRemovedBranchesKey)) {
            co_await migrateRemovedBranch(id);
            if (!self) {
                co_return result;
            }
        }
        setIsLoading(false);
        co_return result;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self) {
            setError(text);
            if (m_services.notifier) {
                m_services.notifier->showSnackbar(QStringLiteral("Error"),
                                                  QStringLiteral("Failed to check for updates: %1").arg(text),
                                                  3000, IUserNotifier::Placement::Top);
            }
            setIsLoading(false);
        }
        throw;
    }
}

QCoro::Task<> AppController::migrateRemovedBranch(const QString& id)
{
    QPointer<AppController> self(this);
    // A main branch whose folder vanished is reported by the repository name alone;
    // it has no branch to migrate from, so it only leaves the list.
    const qsizetype cut = id.indexOf(QLatin1Char('_'));
    if (cut > 0) {
        const QString repository = id.left(cut);
        const QString branch = id.mid(cut + 1).section(QLatin1Char('_'), 0, 0);
        QList<qsizetype> affected;
        for (qsizetype i = 0; i < armyListMetadata().size(); ++i) {
            if (armyListMetadata().at(i).gameSystemName == id) {
                affected.append(i);
            }
        }
        if (!affected.isEmpty() && m_gameSystems.contains(repository)) {
            const QList<ArmyListMetadata> summaries = armyListMetadata();
            for (qsizetype index : affected) {
                const QString rosterId = summaries.at(index).id;
                ArmyListPtr roster = co_await loadFullArmyList(rosterId);
                if (!self) {
                    co_return;
                }
                if (!roster) {
                    continue;
                }
                roster->gameSystemName = repository;
                co_await saveArmyList(roster);
                if (!self) {
                    co_return;
                }
                QList<ArmyListMetadata> updated = armyListMetadata();
                for (ArmyListMetadata& summary : updated) {
                    if (summary.id == rosterId) {
                        summary.gameSystemName = repository;
                    }
                }
                setArmyListMetadata(std::move(updated));
            }
            if (m_services.notifier) {
                m_services.notifier->showSnackbar(
                    QStringLiteral("Branch Removed"),
                    QStringLiteral("The %1 branch of %2 has been removed. Your army lists have been "
                                   "migrated to the main branch.")
                        .arg(branch, repository),
                    kBranchNoticeMs, IUserNotifier::Placement::Bottom);
            }
        } else if (!affected.isEmpty()) {
            if (m_services.notifier) {
                m_services.notifier->showSnackbar(
                    QStringLiteral("Branch Removed"),
                    QStringLiteral("The %1 branch of %2 has been removed. Please download the main "
                                   "branch to continue using your army lists.")
                        .arg(branch, repository),
                    kBranchNoticeMs, IUserNotifier::Placement::Bottom);
            }
        }
    }
    if (m_gameSystems.removeAll(id) > 0) {
        emit gameSystemsChanged();
    }
}

QCoro::Task<> AppController::refreshGameSystemArmyLists(const QString& gameSystemId)
{
    QPointer<AppController> self(this);
    try {
        LoggingService::info(QStringLiteral("Refreshing army lists for game system ID: %1").arg(gameSystemId));
        const QString normalized = normalizeGameSystemName(gameSystemId);
        LoggingService::debug(QStringLiteral("Normalized game system ID: %1 (from: %2)").arg(normalized, gameSystemId));

        QList<ArmyListMetadata> matching;
        for (const ArmyListMetadata& summary : armyListMetadata()) {
            if (summary.gameSystemName == normalized) {
                matching.append(summary);
            }
        }
        LoggingService::debug(QStringLiteral("Found %1 army lists matching game system ID: %2")
                                  .arg(matching.size())
                                  .arg(normalized));
        LoggingService::debug(QStringLiteral("Total metadata entries: %1").arg(armyListMetadata().size()));
        if (!armyListMetadata().isEmpty()) {
            QStringList sample;
            for (qsizetype i = 0; i < std::min<qsizetype>(5, armyListMetadata().size()); ++i) {
                sample.append(armyListMetadata().at(i).gameSystemName);
            }
            LoggingService::debug(QStringLiteral("Sample metadata gameSystemNames: [%1]").arg(sample.join(QStringLiteral(", "))));
        }
        if (matching.isEmpty()) {
            LoggingService::info(QStringLiteral("No army lists found for game system ID: %1").arg(normalized));
            co_return;
        }

        co_await loadGameSystem(normalized);
        if (!self) {
            co_return;
        }

        // One catalogue load (and pool build) per run of rosters of the same catalogue.
        std::stable_sort(matching.begin(), matching.end(),
                         [](const ArmyListMetadata& a, const ArmyListMetadata& b) { return a.catalogue < b.catalogue; });
        std::optional<QString> previousCatalogue;
        bool catalogueReady = false;
        int refreshed = 0;
        for (const ArmyListMetadata& summary : matching) {
            ArmyListPtr roster = co_await loadFullArmyList(summary.id);
            if (!self) {
                co_return;
            }
            if (!roster) {
                continue;
            }
            if (!previousCatalogue || *previousCatalogue != roster->catalogue) {
                previousCatalogue = roster->catalogue;
                clearSelectionEntriesFromLinks();
                const std::shared_ptr<Catalogue> before = m_currentCatalogue;
                co_await loadCatalogue(normalized, roster->catalogue);
                if (!self) {
                    co_return;
                }
                // A failed load keeps the previous catalogue current; recalculating against
                // it would rebuild the roster from another army's entries.
                catalogueReady = m_currentCatalogue && m_currentCatalogue != before;
                if (!catalogueReady) {
                    LoggingService::warning(
                        QStringLiteral("Skipping army lists of catalogue %1: the catalogue could not be loaded")
                            .arg(roster->catalogue));
                } else {
                    populateSharedSelectionEntries();
                }
            }
            if (!catalogueReady) {
                LoggingService::warning(QStringLiteral("Skipped army list: %1 (catalogue %2 not loaded)")
                                            .arg(roster->name, roster->catalogue));
                continue;
            }
            UpdateOptions options;
            options.recalculate = true;
            options.reassessHidden = true;
            options.isReload = true;
            updateArmyList(roster, options);
            ++refreshed;
            LoggingService::debug(QStringLiteral("Refreshed army list: %1, Points: %2").arg(roster->name).arg(roster->points));
        }

        co_await loadArmyLists(true);
        if (!self) {
            co_return;
        }
        LoggingService::info(QStringLiteral("Completed refreshing %1 army lists for %2").arg(refreshed).arg(normalized));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        LoggingService::error(QStringLiteral("Error refreshing army lists: %1").arg(text));
        if (self) {
            setError(QStringLiteral("Failed to refresh army lists: %1").arg(text));
        }
    }
}

} // namespace varnhold
