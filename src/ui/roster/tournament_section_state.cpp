/*
 * Turns the player's tournament submissions into tile data for QML and opens the one that is
 * tapped. Tiles and taps both rely on matchOf to find the stored roster behind a submission. No
 * tile data is kept here: each read asks the services again, and their change signals are passed
 * on as changed so that bindings know when to read. Opening is a coroutine that loads a roster,
 * checks its game system where it can and then navigates.
 */
#include "ui/roster/tournament_section_state.h"

#include "core/error.h"
#include "core/logging_service.h"
#include "engine/irosterrepository.h"
#include "social/tournament_api_service.h"
#include "ui/roster/home_screen_rules.h"
#include "ui/widgets/notifier.h"

namespace varnhold {

TournamentSectionState::TournamentSectionState(TournamentSectionServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (m_services.tournaments) {
        connect(m_services.tournaments, &TournamentApiService::submissionsChanged, this,
                &TournamentSectionState::changed);
    }
    if (m_services.rosters) {
        connect(m_services.rosters, &IRosterRepository::armyListMetadataChanged, this,
                &TournamentSectionState::changed);
    }
}

bool TournamentSectionState::visible() const
{
    // An unset function counts as switched off, which hides the section.
    const bool switchedOn = m_services.pellwardVisible && m_services.pellwardVisible();
    return switchedOn && m_services.tournaments && !m_services.tournaments->submissions().isEmpty();
}

std::optional<ArmyListMetadata> TournamentSectionState::matchOf(const TournamentSubmission& submission) const
{
    std::optional<ArmyListMetadata> match;
    if (!m_services.rosters) {
        return match;
    }
    for (const ArmyListMetadata& s : m_services.rosters->armyListMetadata()) {
        // The submission decides which field is compared. With a source id the name is ignored:
        // for source id "a1" and list name "Cup", roster a1 matches even after being renamed, and
        // another roster called "Cup" does not. The loop runs on after a hit, so a later match
        // replaces an earlier one.
        if (submission.sourceListId ? s.id == *submission.sourceListId : s.name == submission.listName) {
            match = s;
        }
    }
    return match;
}

QVariantList TournamentSectionState::tiles() const
{
    QVariantList out;
    if (!m_services.tournaments) {
        return out;
    }
    const auto& submissions = m_services.tournaments->submissions();
    for (int i = 0; i < submissions.size(); ++i) {
        const TournamentSubmission& s = submissions[i];
        // A locked submission is not matched at all, so its tile gets own = false, an empty
        // rosterId and the submission's own name and points.
        const auto match = s.isLocked ? std::nullopt : matchOf(s);
        // Only parts that are present go in, so the separator appears just between two: "A" and
        // "B" give "A - B", "A" alone stays "A".
        QStringList line;
        if (s.catalogue && !s.catalogue->isEmpty()) {
            line << *s.catalogue;
        }
        if (s.detachment && !s.detachment->isEmpty()) {
            line << *s.detachment;
        }
        // The index is the position in submissions(), which is what openSubmission expects back.
        QVariantMap tile{{QStringLiteral("index"), i},
                         {QStringLiteral("key"), QStringLiteral("tournament_%1").arg(s.id)},
                         {QStringLiteral("own"), match.has_value()},
                         {QStringLiteral("rosterId"), match ? match->id : QString()},
                         {QStringLiteral("listName"), match ? match->name : s.listName},
                         {QStringLiteral("points"), match ? match->points : s.points},
                         {QStringLiteral("line"), line.join(QStringLiteral(" - "))},
                         {QStringLiteral("factionLine"), match ? home::factionLine(*match) : QString()},
                         {QStringLiteral("locked"), s.isLocked},
                         {QStringLiteral("tournamentName"), s.tournamentName}};
        out.append(tile);
    }
    return out;
}

void TournamentSectionState::refresh()
{
    if (m_services.tournaments && m_services.pellwardVisible && m_services.pellwardVisible()) {
        // The returned task is dropped; this object learns of new submissions through
        // submissionsChanged.
        m_services.tournaments->fetchMySubmissions(); // not awaited
    }
}

QCoro::Task<bool> TournamentSectionState::openSubmission(int index)
{
    // This object may be destroyed during any wait below, so self is tested after a wait before
    // members are used again.
    QPointer<TournamentSectionState> self(this);
    if (!m_services.tournaments || index < 0 || index >= m_services.tournaments->submissions().size()) {
        co_return false;
    }
    // Copied, because the service's list may change during the waits and the index would then
    // point elsewhere.
    const TournamentSubmission submission = m_services.tournaments->submissions()[index];
    try {
        if (const auto match = matchOf(submission)) {
            // Without a check function the roster is opened unchecked. A false answer ends the tap
            // without a message from here.
            if (m_services.checkGameSystemForList) {
                auto check = m_services.checkGameSystemForList(match->id);
                const bool installed = co_await std::move(check);
                if (!self || !installed) {
                    co_return false;
                }
            }
            auto load = m_services.rosters->loadFullArmyList(match->id);
            ArmyListPtr roster = co_await std::move(load);
            if (self && m_services.navigate) {
                m_services.navigate(QStringLiteral("/view-roster"),
                                    QVariantMap{{QStringLiteral("armyList"), QVariant::fromValue(roster)}});
            }
            co_return true;
        }
        auto fetch = m_services.rosters->loadSharedList(submission.shareId);
        ArmyListPtr roster = co_await std::move(fetch);
        if (!self) {
            co_return false;
        }
        if (!roster) {
            if (m_services.notifier) {
                m_services.notifier->show(QStringLiteral("List"), QStringLiteral("Could not load list"));
            }
            co_return false;
        }
        // Brought to the normalized form first, as this is the name looked up among the downloaded
        // ones.
        const QString system = home::normalizedGameSystemName(roster->gameSystemName);
        QStringList downloaded;
        if (m_services.downloadedGameSystems) {
            auto names = m_services.downloadedGameSystems();
            downloaded = co_await std::move(names);
            if (!self) {
                co_return false;
            }
        }
        // The test applies only when the list of downloaded systems can be asked for; an empty
        // list from a missing function must not block opening.
        if (m_services.downloadedGameSystems && !downloaded.contains(system)) {
            if (m_services.notifier) {
                m_services.notifier->show(QStringLiteral("Game System"),
                                          QStringLiteral("Download the %1 game system first (Build tab).").arg(system));
            }
            co_return false;
        }
        if (m_services.navigate) {
            // Unlike the stored roster's route, this one also carries the share id and the profile
            // view flag.
            m_services.navigate(QStringLiteral("/view-roster"),
                                QVariantMap{{QStringLiteral("armyList"), QVariant::fromValue(roster)},
                                            {QStringLiteral("isProfileView"), true},
                                            {QStringLiteral("shareId"), submission.shareId}});
        }
        co_return true;
    } catch (const std::exception& e) {
        // A failed check or load ends here: it is logged and the caller gets false.
        LoggingService::error(QStringLiteral("Tournament submission tile tap error: ") + errorText(e));
    }
    co_return false;
}

} // namespace varnhold
