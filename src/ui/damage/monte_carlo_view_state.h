#pragma once

// The Monte Carlo view of one target: runs the 10,000-run simulation for the inputs the
// calculator hands over, reruns when they change, and shows the chosen step's
// distributions (all weapons together and weapon by weapon) with their statistics.

#include "damage/monte_carlo_models.h"
#include "damage/monte_carlo_simulation_service.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <optional>

namespace varnhold {

class Notifier;

class MonteCarloViewState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasResults READ hasResults NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString step READ step WRITE setStep NOTIFY changed)
    Q_PROPERTY(QVariantList steps READ steps CONSTANT)
    Q_PROPERTY(bool overallShown READ overallShown NOTIFY changed)
    Q_PROPERTY(QString targetName READ targetName NOTIFY changed)
    Q_PROPERTY(QString targetLine READ targetLine NOTIFY changed)
    Q_PROPERTY(QStringList targetChips READ targetChips NOTIFY changed)
    Q_PROPERTY(QString medianChanceLabel READ medianChanceLabel NOTIFY changed)
    Q_PROPERTY(QString medianChance READ medianChance NOTIFY changed)
    Q_PROPERTY(QString killChance READ killChance NOTIFY changed)
    Q_PROPERTY(QVariantMap overall READ overall NOTIFY changed)
    Q_PROPERTY(QVariantList weaponSections READ weaponSections NOTIFY changed)

public:
    MonteCarloViewState(QString unitName, Notifier* notifier, QObject* parent = nullptr);

    // New inputs: a rerun when they differ from the last ones.
    void setInputs(const SimulationParameters& parameters);
    const SimulationParameters& inputs() const { return m_parameters; }

    bool loading() const { return m_loading; }
    bool hasResults() const { return m_results.has_value(); }
    const std::optional<MonteCarloResults>& results() const { return m_results; }
    QString title() const;
    QString step() const { return m_step; }
    void setStep(const QString& step);
    QVariantList steps() const;
    bool overallShown() const;
    QString targetName() const;
    QString targetLine() const;
    QStringList targetChips() const;
    QString medianChanceLabel() const;
    QString medianChance() const;
    QString killChance() const;
    // "title", "mean", "median", "mode", "stdDev" (two decimals) and "chart".
    QVariantMap overall() const;
    QVariantList weaponSections() const;
    int runsStarted() const { return m_runsStarted; }

    // The weapon rows of the summary image (name and characteristic cells), given by the
    // calculator, which knows the counts and the overridden values.
    void setExportWeapons(const QStringList& columns, const QVariantList& rows);
    // The summary image: "subtitle", "weaponColumns", "weaponRows", "modifierChips",
    // "targetName", "targetLine", "targetChips", "statsTitle", "stats" (label and value rows)
    // and "chart". Its step is damage against a single model, models killed otherwise.
    Q_INVOKABLE QVariantMap exportData() const;
    static QStringList modifierChips(const CalculatorModifiers& modifiers);

    // The chart of one list of per-run values: "points" ({value, percent, atOrAbove}),
    // "minX", "maxX", "maxPercent".
    static QVariantMap chartData(const QList<int>& values);

signals:
    void changed();
    // A run ended, with or without results: told from the event loop, never inside setInputs().
    void runFinished();

private:
    void run();
    static QCoro::Task<> runTask(QPointer<MonteCarloViewState> self, SimulationParameters parameters,
                                 quint64 generation);
    QVariantMap section(const QString& title, const QList<int>& values,
                        const std::optional<StepStatistics>& stats) const;

    QStringList m_exportColumns;
    QVariantList m_exportRows;
    QString m_unitName;
    Notifier* m_notifier = nullptr;
    SimulationParameters m_parameters;
    bool m_hasInputs = false;
    bool m_loading = true;
    std::optional<MonteCarloResults> m_results;
    QString m_step = QStringLiteral("damage");
    quint64 m_generation = 0;
    int m_runsStarted = 0;
};

} // namespace varnhold
