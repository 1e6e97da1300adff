/*
 * Keeps the state for choosing an opponent by shared code, by faction and detachment, or from the
 * own lists. open() resets it and loads the factions, and choosing a faction loads its
 * detachments. A successful choice emits closeRequested() first and then hands the result to a
 * callback from the services, if one is set. m_generation numbers the loads, so that a reply
 * overtaken by a newer request is dropped.
 */
#include "opponent_dialog_state.h"

#include "rules/stratagem_service.h"
#include "ui/ui_log_category.h"
#include "ui/widgets/notifier.h"

#include <QPointer>

namespace varnhold {

OpponentDialogState::OpponentDialogState(OpponentDialogServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.shareImport) {
        m_mode = FactionDetachment;
    }
}

void OpponentDialogState::setMode(int mode)
{
    if (mode == ShareCode && !canImportCode()) {
        return;
    }
    // ShareCode is the lowest mode and OwnList the highest; values outside that range are ignored,
    // as is the current mode.
    if (mode < ShareCode || mode > OwnList || mode == m_mode) {
        return;
    }
    m_mode = mode;
    emit changed();
}

void OpponentDialogState::notify(const QString& title, const QString& message, int ms)
{
    if (m_services.notifier) {
        m_services.notifier->show(title, message, ms);
    }
}

void OpponentDialogState::open()
{
    // Makes replies still under way from an earlier opening stale.
    ++m_generation;
    m_mode = canImportCode() ? ShareCode : FactionDetachment;
    m_importing = false;
    m_faction.clear();
    m_detachment.clear();
    m_detachments.clear();
    m_factions.clear();
    // Reset as well, or loadFactions() below would return at once when a load from an earlier
    // opening is still pending.
    m_factionsLoading = false;
    m_ownLists = m_services.ownLists ? m_services.ownLists() : QVariantList{};
    emit changed();
    loadFactions();
}

QCoro::Task<> OpponentDialogState::loadFactions()
{
    if (!m_services.rules || !m_factions.isEmpty() || m_factionsLoading) {
        co_return;
    }
    QPointer<OpponentDialogState> self(this);
    const quint64 generation = m_generation;
    m_factionsLoading = true;
    emit changed();
    QStringList names;
    try {
        auto loading = m_services.rules->getAllFactions();
        names = co_await std::move(loading);
    } catch (const std::exception& e) {
        // Only logged: names stays empty and the flow goes on, so the loading flag is still
        // cleared.
        kUiLog.error(QStringLiteral("Error loading factions: ") + QString::fromUtf8(e.what()));
    }
    // self comes first, since m_generation is a member and cannot be read once the object is gone.
    if (!self || generation != m_generation) {
        co_return;
    }
    m_factions = names;
    m_factionsLoading = false;
    emit changed();
}

void OpponentDialogState::chooseFaction(const QString& faction)
{
    m_faction = faction;
    emit changed();
    if (!faction.isEmpty()) {
        loadDetachments(faction);
    }
}

QCoro::Task<> OpponentDialogState::loadDetachments(QString faction)
{
    QPointer<OpponentDialogState> self(this);
    // The latest faction wins: if A's load got number 5 and B's gets 6, A's late reply finds 6 and
    // is dropped.
    const quint64 generation = ++m_generation;
    // Emptied before the wait, so the previous faction's detachments cannot be picked for the new
    // one.
    m_detachments.clear();
    m_detachment.clear();
    emit changed();
    if (!m_services.rules) {
        co_return;
    }
    QStringList names;
    try {
        auto loading = m_services.rules->getDetachmentsByFaction(faction);
        names = co_await std::move(loading);
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("Error loading detachments: ") + QString::fromUtf8(e.what()));
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    m_detachments = names;
    emit changed();
}

void OpponentDialogState::chooseDetachment(const QString& detachment)
{
    m_detachment = detachment;
    emit changed();
}

void OpponentDialogState::confirm()
{
    if (!canConfirm()) {
        return;
    }
    // Copied before the signal: a slot may run at once, and a call of open() there would clear
    // both members.
    const QString faction = m_faction;
    const QString detachment = m_detachment;
    emit closeRequested();
    if (m_services.setFaction) {
        m_services.setFaction(faction, detachment);
    }
}

void OpponentDialogState::chooseOwnList(const QString& listId)
{
    if (listId.isEmpty()) {
        return;
    }
    emit closeRequested();
    if (m_services.setOwnList) {
        m_services.setOwnList(listId);
    }
}

QCoro::Task<bool> OpponentDialogState::importCode(QString text)
{
    if (text.isEmpty() || !m_services.shareImport || m_importing) {
        co_return false;
    }
    // A copy, so setting fromQrCode leaves the services' own sources unchanged, and the import
    // does not depend on this object while it waits.
    ShareImportSources sources = *m_services.shareImport;
    // Without an isOnline callback the import goes ahead as if online.
    if (sources.isOnline && !sources.isOnline()) {
        notify(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to import a list."), 2000);
        co_return false;
    }
    QPointer<OpponentDialogState> self(this);
    m_importing = true;
    emit changed();
    sources.fromQrCode = false;
    auto fetching = importSharedList(sources, text);
    const ShareImportOutcome outcome = co_await std::move(fetching);
    if (!self) {
        co_return false;
    }
    m_importing = false;
    emit changed();
    if (!outcome.roster) {
        // An outcome with neither roster nor notice falls back to a default notice.
        const ShareImportNotice n = outcome.notice.value_or(ShareImportNotice{});
        // The duration hangs on the exact title: "Import Failed" stays for 4000 ms, others for
        // 2000.
        notify(n.title, n.message, n.title == u"Import Failed" ? 4000 : 2000);
        co_return false;
    }
    emit closeRequested();
    if (m_services.setRoster) {
        m_services.setRoster(outcome.roster);
    }
    co_return true;
}

} // namespace varnhold
