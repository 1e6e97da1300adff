#include "engine/internal/roster_files.h"

#include "engine/internal/engine_log.h"
#include "engine/internal/roster_store.h"
#include "gamedata/xml_errors.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPromise>
#include <QRegularExpression>

#include <QCoroFuture>

#include <stdexcept>

namespace varnhold {

std::shared_ptr<IRosterFiles> makeRosterFiles()
{
    return std::make_shared<RosterFiles>();
}

namespace {
QString copyBase(const QString& rosterName)
{
    return rosterName.trimmed().isEmpty() ? QStringLiteral("Unnamed List") : rosterName.trimmed();
}
} // namespace

bool isKeptCopyName(const QString& name, const QString& rosterName)
{
    return name.startsWith(copyBase(rosterName) + QStringLiteral(" (your version"));
}

QString keptCopyName(const QString& rosterName, const QDateTime& when, const QStringList& taken, const QString& copyId)
{
    const QString base = copyBase(rosterName);
    // To the second, and the random end of the copy's id: the clocks of two
    // installations may agree to the second. Dots, not colons, in the time:
    // the copy's name must pass the name rule, so the player can rename it as is.
    QString stamp = QLocale::c().toString(when.toLocalTime(), QStringLiteral("d MMM HH.mm.ss"));
    if (const qsizetype cut = copyId.indexOf(u'-'); cut >= 0 && cut + 1 < copyId.size()) {
        stamp += QStringLiteral(", ") + copyId.mid(cut + 1).remove(u'-');
    }
    const QString name = QStringLiteral("%1 (your version, %2)").arg(base, stamp);
    if (!taken.contains(name)) {
        return name;
    }
    for (int n = 2;; ++n) {
        const QString numbered = QStringLiteral("%1 (your version %2, %3)").arg(base).arg(n).arg(stamp);
        if (!taken.contains(numbered)) {
            return numbered;
        }
    }
}

QString keptEditMessage(const QString& rosterName, const QString& copyName, OtherDeviceChange change)
{
    switch (change) {
    case OtherDeviceChange::Deleted:
        return QStringLiteral("‘%1’ was deleted on another device — your changes were kept as ‘%2’.").arg(rosterName, copyName);
    case OtherDeviceChange::Differs:
        return QStringLiteral("‘%1’ on the server differs from the version last synced here — this device's version was kept as ‘%2’.")
            .arg(rosterName, copyName);
    case OtherDeviceChange::Updated:
        break;
    }
    return QStringLiteral("‘%1’ was updated from another device — your changes were kept as ‘%2’.").arg(rosterName, copyName);
}

namespace {

QString escapedAttribute(const QString& text)
{
    QString out = text.toHtmlEscaped(); // & < > "
    out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return out;
}

} // namespace

std::optional<QByteArray> renamedRosterXml(const QByteArray& xml, const QString& newId, const QString& newName)
{
    // Only the root tag changes: nothing of the player's version is read and
    // written again.
    static const QRegularExpression rootTag(QStringLiteral(R"re(<roster\b[^>]*>)re"));
    static const QRegularExpression idAttr(QStringLiteral(R"re(\sid\s*=\s*("[^"]*"|'[^']*'))re"));
    static const QRegularExpression nameAttr(QStringLiteral(R"re(\sname\s*=\s*("[^"]*"|'[^']*'))re"));
    const QString text = QString::fromUtf8(xml);
    const auto root = rootTag.match(text);
    if (!root.hasMatch()) {
        return std::nullopt;
    }
    QString tag = root.captured(0);
    const auto id = idAttr.match(tag);
    if (!id.hasMatch()) {
        return std::nullopt;
    }
    tag.replace(id.capturedStart(0), id.capturedLength(0), QStringLiteral(" id=\"%1\"").arg(escapedAttribute(newId)));
    const QString name = QStringLiteral(" name=\"%1\"").arg(escapedAttribute(newName));
    if (const auto named = nameAttr.match(tag); named.hasMatch()) {
        tag.replace(named.capturedStart(0), named.capturedLength(0), name);
    } else {
        tag.insert(7, name); // after "<roster"
    }
    QString out = text;
    out.replace(root.capturedStart(0), root.capturedLength(0), tag);
    return out.toUtf8();
}

RosterFiles::RosterFiles()
    : m_write([](const QString& path, const QByteArray& bytes) { writeFileAtomically(path, bytes); })
{
}

RosterFiles::~RosterFiles()
{
    m_alive.reset();
}

IRosterFiles::Counts RosterFiles::counts(const QString& id) const
{
    const auto it = m_rosters.constFind(id);
    return it == m_rosters.constEnd() ? Counts{} : it->counts;
}

bool RosterFiles::holds(const QString& id, const QByteArray& bytes) const
{
    const auto it = m_rosters.constFind(id);
    return it != m_rosters.constEnd() && !it->removed && it->content && *it->content == bytes;
}

QCoro::Task<IRosterFiles::Answer> RosterFiles::apply(Change change)
{
    bool earlierWriteFailed = false;
    for (;;) {
        Roster& roster = m_rosters[change.id];
        if (change.basedOn) {
            const quint64 other = change.writer == Writer::Player ? roster.counts.sync : roster.counts.player;
            if (*change.basedOn != other) {
                kEngineLog.info(QStringLiteral("Roster %1: a %2 of the %3 based on an older version is not made")
                                    .arg(change.id, change.remove ? QStringLiteral("removal") : QStringLiteral("write"),
                                         change.writer == Writer::Player ? QStringLiteral("player")
                                                                         : QStringLiteral("sync engine")));
                co_return Answer{Outcome::Stale, {}, {}};
            }
        }
        const bool same = change.remove ? roster.removed : (roster.content && *roster.content == change.bytes);
        if (!same || earlierWriteFailed) {
            break;
        }
        if (!roster.lastWrite || roster.lastWrite->isFinished()) {
            co_return Answer{Outcome::Unchanged, {}, {}};
        }
        // The same as a write still on its way: unchanged only once that write is in
        // the file. Then decided again, as anything may have been asked for meanwhile.
        QFuture<QString> pending = *roster.lastWrite;
        co_await pending;
        earlierWriteFailed = !pending.result().isEmpty();
    }
    Roster& roster = m_rosters[change.id];
    (change.writer == Writer::Player ? roster.counts.player : roster.counts.sync) += 1;
    const quint64 order = ++roster.accepted;
    roster.removed = change.remove;
    roster.content = change.remove ? std::nullopt : std::optional<QByteArray>(change.bytes);
    roster.path = change.path;
    if (change.accepted) {
        change.accepted();
    }
    // Seen by later changes and reads at once, though the write may first wait
    // for the mark and for the roster's earlier changes.
    auto done = std::make_shared<QPromise<QString>>();
    done->start();
    roster.lastWrite = done->future();
    const std::optional<QFuture<void>> before = roster.handedOver;
    auto handed = std::make_shared<QPromise<void>>();
    handed->start();
    roster.handedOver = handed->future();
    const auto finish = [](const std::shared_ptr<QPromise<QString>>& promise, const QString& text) {
        promise->addResult(text);
        promise->finish();
    };

    const std::weak_ptr<int> alive = m_alive;
    QString refused;
    if (change.stored) {
        auto storing = change.stored(); // its part in memory happens now, with the acceptance
        refused = co_await std::move(storing);
    }
    if (before && !before->isFinished()) {
        QFuture<void> earlier = *before;
        co_await earlier;
    }
    if (alive.expired()) {
        handed->finish();
        finish(done, QStringLiteral("closed"));
        co_return Answer{Outcome::Failed, QStringLiteral("The roster files were closed before the save"), {}};
    }
    const QString id = change.id;
    // Filled in by the worker before the write's answer comes back.
    auto movedTo = std::make_shared<QString>();
    QString failure = refused;
    if (refused.isEmpty()) {
        RosterFileWriter::WriteFunction write = m_write;
        if (change.setAside) {
            write = [movedTo](const QString& path, const QByteArray&) {
                // Decided again when it is made: a write ordered before it may have
                // put a readable roster there.
                if (!entryExists(path)) {
                    return;
                }
                try {
                    readRosterSummary(path, ArmyListParser::SummaryForm::Stored);
                    ArmyListParser::parseArmyList(readWholeFile(path)); // a head that reads over a tree that does not
                    return;
                } catch (const UnreadableRosterFile&) {
                } catch (const XmlError&) {
                } catch (const FormatError&) {
                }
                *movedTo = setAsideUnreadable(path);
            };
        } else if (change.remove) {
            write = [](const QString& path, const QByteArray&) {
                // A link goes as itself: QFile::remove never touches what it points to.
                if (entryExists(path)) {
                    if (!QFile::remove(path)) {
                        throw std::runtime_error(("Cannot remove " + path).toStdString());
                    }
                }
            };
        }
        RosterFileWriter::Request request{.path = change.path,
                                          .bytes = std::move(change.bytes),
                                          .label = id,
                                          .write = std::move(write),
                                          .attempts = 3,
                                          .baseDelayMs = m_retryBaseDelayMs};
        QFuture<QString> made = m_worker->write(std::move(request));
        handed->finish();
        failure = co_await made;
    } else {
        kEngineLog.warning(QStringLiteral("Roster %1 is not written: %2").arg(id, refused));
        handed->finish();
    }
    finish(done, failure);
    if (alive.expired()) {
        co_return Answer{failure.isEmpty() ? Outcome::Done : Outcome::Failed, failure, *movedTo};
    }
    if (!failure.isEmpty()) {
        // What the file holds is no longer known; the next write is made whatever it is.
        if (auto it = m_rosters.find(id); it != m_rosters.end()) {
            it->content.reset();
            it->removed = false;
            // A server copy that never landed changed nothing here: a save based on
            // the roster as it was is no edit of another device's version. Only
            // while nothing was accepted after it, which was decided on its count.
            if (change.writer == Writer::Sync && it->accepted == order) {
                it->counts.sync -= 1;
            }
        }
        co_return Answer{Outcome::Failed, failure, {}};
    }
    if (change.setAside && movedTo->isEmpty()) {
        // It read after all, or was gone: left as it was.
        if (auto it = m_rosters.find(id); it != m_rosters.end()) {
            it->content.reset();
            it->removed = false;
        }
        co_return Answer{Outcome::Unchanged, {}, {}};
    }
    co_return Answer{Outcome::Done, {}, *movedTo};
}

QCoro::Task<std::optional<QByteArray>> RosterFiles::read(QString id, QString path)
{
    const std::weak_ptr<int> alive = m_alive;
    if (const auto it = m_rosters.constFind(id); it != m_rosters.constEnd() && it->lastWrite && !it->lastWrite->isFinished()) {
        // A change still waiting for its mark has not reached the worker yet.
        QFuture<QString> accepted = *it->lastWrite;
        co_await accepted;
        if (alive.expired()) {
            throw std::runtime_error("The roster files were closed");
        }
    }
    QFuture<QString> pending = m_worker->settled(path);
    co_await pending;
    if (!QFileInfo::exists(path)) {
        co_return std::nullopt;
    }
    QByteArray bytes = readWholeFile(path);
    Roster& roster = m_rosters[id];
    // Only when nothing was asked for while the read waited: else the file is
    // about to change again (a save accepted meanwhile may still wait for its
    // mark, so it is not with the worker yet).
    if (!m_worker->hasPending(path) && (!roster.lastWrite || roster.lastWrite->isFinished())) {
        roster.content = bytes;
        roster.removed = false;
    }
    co_return bytes;
}

QCoro::Task<> RosterFiles::settled(QString path)
{
    const std::weak_ptr<int> alive = m_alive;
    for (const Roster& roster : std::as_const(m_rosters)) {
        if (roster.path == path && roster.lastWrite && !roster.lastWrite->isFinished()) {
            QFuture<QString> accepted = *roster.lastWrite;
            co_await accepted;
            break;
        }
    }
    if (alive.expired()) {
        co_return;
    }
    QFuture<QString> pending = m_worker->settled(path);
    co_await pending;
}

void RosterFiles::setKeptCopy(const QString& id, const QString& copyId, quint64 basedOnSync)
{
    Roster& roster = m_rosters[id];
    roster.keptCopy = copyId;
    roster.keptCopyBase = basedOnSync;
}

std::optional<QString> RosterFiles::keptCopyOf(const QString& id, quint64 basedOnSync) const
{
    const auto it = m_rosters.constFind(id);
    if (it == m_rosters.constEnd() || it->keptCopyBase != basedOnSync) {
        return std::nullopt;
    }
    return it->keptCopy;
}

void RosterFiles::flush()
{
    m_worker->flush();
}

} // namespace varnhold
