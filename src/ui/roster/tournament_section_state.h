#pragma once

// The home screen's "Tournaments" section: the rosters the player submitted to
// tournaments, each shown as the player's own roster while it is open and
// stored here, otherwise as a read-only tile that opens the submitted copy.

#include "gamedata/army_list.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

namespace varnhold {

class IRosterRepository;
class Notifier;
class TournamentApiService;
struct TournamentSubmission;

struct TournamentSectionServices {
    TournamentApiService* tournaments = nullptr; // none: no section
    IRosterRepository* rosters = nullptr;
    std::function<bool()> pellwardVisible;
    std::function<QCoro::Task<QStringList>()> downloadedGameSystems;
    // The home screen's check of a stored roster's game system: true when it is
    // installed, otherwise its "Game System Required" offer is made.
    std::function<QCoro::Task<bool>(QString rosterId)> checkGameSystemForList;
    std::function<void(const QString& route, const QVariant& arguments)> navigate;
    Notifier* notifier = nullptr;
};

class TournamentSectionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)

public:
    explicit TournamentSectionState(TournamentSectionServices services, QObject* parent = nullptr);

    bool visible() const;
    QVariantList tiles() const;

    // The stored roster a submission stands for: by its source id, else by
    // its name; the last of several.
    std::optional<ArmyListMetadata> matchOf(const TournamentSubmission& submission) const;

    // Fetches the submissions while the integration is switched on.
    Q_INVOKABLE void refresh();
    // A tap on a read-only tile.
    Q_INVOKABLE void open(int index) { openSubmission(index); }
    QCoro::Task<bool> openSubmission(int index);

signals:
    void changed();

private:
    TournamentSectionServices m_services;
};

} // namespace varnhold
