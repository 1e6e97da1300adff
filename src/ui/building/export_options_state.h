#pragma once

// The "Export Options" dialog: five categories as an accordion (one open at a
// time), their tiles chosen from the crusade mark and a snapshot of the
// outside tools' switches taken when the dialog opens and again when their
// online checks answer, and each tile closing the dialog before it runs its
// export.

#include "exchange/iexport_service.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>

namespace varnhold {

class AppController;
class Notifier;

struct ExportFlags {
    bool armyAssist = false;
    bool war40k = false;
    bool auspexArray = false;
    bool adeptusMinimus = false;
    bool daimonUnitCrunch = false;
    bool gameDatacards = false;
};

struct ExportTile {
    QString title;
    QString action; // the key handed to ExportOptionsState::choose
};

struct ExportCategory {
    QString title;
    QList<ExportTile> tiles;
};

namespace export_options {
// The five categories in order with the tiles offered for the flags and roster.
QList<ExportCategory> categories(const ExportFlags& flags, bool crusade);
} // namespace export_options

// Stands in until the exports exist: each one says that it is not available.
class UnavailableExportService : public IExportService {
public:
    explicit UnavailableExportService(Notifier* notifier) : m_notifier(notifier) {}
    QCoro::Task<> exportText(ArmyListPtr, QString, bool) override;
    QCoro::Task<> showWebSharingDialog(ArmyListPtr) override;
    QCoro::Task<> exportRoszFile(ArmyListPtr) override;
    QCoro::Task<> exportRosterJson(ArmyListPtr) override;
    QCoro::Task<> exportPdf(ArmyListPtr) override;
    QCoro::Task<> exportToYellowScribe(ArmyListPtr) override;
    QCoro::Task<> exportToAuspexArray(ArmyListPtr) override;
    QCoro::Task<> exportToDaimonUnitCrunch(ArmyListPtr) override;
    QCoro::Task<> exportToArmyAssist(ArmyListPtr) override;
    QCoro::Task<> exportToAdeptusMinimus(ArmyListPtr) override;
    QCoro::Task<> exportToGameDatacards(ArmyListPtr) override;
    QCoro::Task<> exportRosterJsonEncodedTest(ArmyListPtr) override;

private:
    QCoro::Task<> unavailable();
    Notifier* m_notifier;
};

class ExportOptionsState : public QObject {
    Q_OBJECT
    // {title, index, expanded, tiles: [{title, action}]}
    Q_PROPERTY(QVariantList categories READ categoryList NOTIFY categoriesChanged)
    Q_PROPERTY(int expandedIndex READ expandedIndex NOTIFY categoriesChanged)

public:
    ExportOptionsState(AppController& controller, IExportService& exports, QObject* parent = nullptr);

    // ---- Entry point: shows the dialog at once, then refreshes the switches and its tiles -------
    Q_INVOKABLE void open();
    QCoro::Task<> openDialog();

    QVariantList categoryList() const;
    const QList<ExportCategory>& offered() const { return m_categories; }
    int expandedIndex() const { return m_expanded; }

    Q_INVOKABLE void setExpanded(int index, bool expanded);
    // A tile: the dialog closes, then the export runs with the current roster.
    Q_INVOKABLE void choose(const QString& action);
    QCoro::Task<> run(QString action);

signals:
    void categoriesChanged();
    void openRequested();
    void closeRequested();

private:
    void takeSnapshot();

    AppController& m_controller;
    IExportService& m_exports;
    QList<ExportCategory> m_categories;
    int m_expanded = -1;
};

} // namespace varnhold
