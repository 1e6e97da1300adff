#pragma once

// The play view's "Set Opponent" dialog: the opponent's list from a share code
// or link, or only its faction and detachment from the rules data, or one of
// the player's own lists. Its lists live as long as one opening of the dialog.

#include "exchange/share_import.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace varnhold {

class Notifier;
class StratagemService;

struct OpponentDialogServices {
    StratagemService* rules = nullptr;
    // Unset: no share-code mode.
    std::optional<ShareImportSources> shareImport;
    Notifier* notifier = nullptr;
    std::function<void(ArmyListPtr roster)> setRoster;
    std::function<void(QString faction, QString detachment)> setFaction;
    // The player's other lists, [{id, name}], and the choice of one.
    std::function<QVariantList()> ownLists;
    std::function<void(QString listId)> setOwnList;
};

class OpponentDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(bool canImportCode READ canImportCode CONSTANT)
    Q_PROPERTY(bool importing READ importing NOTIFY changed)
    Q_PROPERTY(QStringList factions READ factions NOTIFY changed)
    Q_PROPERTY(bool factionsLoading READ factionsLoading NOTIFY changed)
    Q_PROPERTY(QString selectedFaction READ selectedFaction NOTIFY changed)
    Q_PROPERTY(QStringList detachments READ detachments NOTIFY changed)
    Q_PROPERTY(QString selectedDetachment READ selectedDetachment NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(QVariantList ownLists READ ownLists NOTIFY changed)

public:
    enum Mode { ShareCode = 0, FactionDetachment = 1, OwnList = 2 };
    Q_ENUM(Mode)

    explicit OpponentDialogState(OpponentDialogServices services, QObject* parent = nullptr);

    int mode() const { return m_mode; }
    void setMode(int mode);
    bool canImportCode() const { return m_services.shareImport.has_value(); }
    bool importing() const { return m_importing; }
    QStringList factions() const { return m_factions; }
    bool factionsLoading() const { return m_factionsLoading; }
    QString selectedFaction() const { return m_faction; }
    QStringList detachments() const { return m_detachments; }
    QString selectedDetachment() const { return m_detachment; }
    bool canConfirm() const { return !m_faction.isEmpty() && !m_detachment.isEmpty(); }
    QVariantList ownLists() const { return m_ownLists; }

    // A fresh dialog: everything chosen before is dropped and the factions load again.
    Q_INVOKABLE void open();
    Q_INVOKABLE void chooseFaction(const QString& faction);
    Q_INVOKABLE void chooseDetachment(const QString& detachment);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void chooseOwnList(const QString& listId);
    // The dialog's "Import" action; true when the opponent was set.
    QCoro::Task<bool> importCode(QString text);
    Q_INVOKABLE void startImport(const QString& text) { importCode(text); }
    // The running loads, for tests.
    QCoro::Task<> loadFactions();
    QCoro::Task<> loadDetachments(QString faction);

signals:
    void changed();
    void closeRequested();

private:
    void notify(const QString& title, const QString& message, int ms);

    OpponentDialogServices m_services;
    int m_mode = ShareCode;
    bool m_importing = false;
    QStringList m_factions;
    bool m_factionsLoading = false;
    QString m_faction;
    QStringList m_detachments;
    QString m_detachment;
    QVariantList m_ownLists;
    // Drops the answers of loads started before the latest opening or choice.
    quint64 m_generation = 0;
};

} // namespace varnhold
