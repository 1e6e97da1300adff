#pragma once

// The roster's own notes and counters: the rows the editor shows at the end of
// its "Configuration" block, their steps, copies and removals, and the "Notes"
// and "Counter" dialogs that add, rename and change one. Every change is
// stored with the roster at once; nothing is recalculated.

#include <QCoroTask>
#include <QObject>
#include <QVariantList>

#include <functional>

namespace varnhold {

class AppController;
class Notifier;

struct RosterNotesCountersServices {
    Notifier* notifier = nullptr;
    // Uploads the roster soon; only while a sync engine runs.
    std::function<void(const QString& rosterId)> syncList;
};

class RosterNotesCountersState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList noteRows READ noteRows NOTIFY changed)
    Q_PROPERTY(QVariantList counterRows READ counterRows NOTIFY changed)
    Q_PROPERTY(bool swipeToCopy READ swipeToCopy NOTIFY swipeToCopyChanged)
    Q_PROPERTY(int pendingSaves READ pendingSaves NOTIFY pendingSavesChanged)

public:
    RosterNotesCountersState(AppController& controller, RosterNotesCountersServices services,
                             QObject* parent = nullptr);

    // {title, text} in the roster's order; empty when the roster has none.
    QVariantList noteRows() const;
    // {name, value (text)} in the roster's order.
    QVariantList counterRows() const;
    bool swipeToCopy() const;
    int pendingSaves() const { return m_pendingSaves; }

    // ---- Entry points: the dialogs, filled (to edit) or empty (to add) --------------------------
    Q_INVOKABLE void editNote(const QString& title = {}, const QString& text = {});
    Q_INVOKABLE void editCounter(const QString& name = {}, const QString& value = QStringLiteral("0"));

    // ---- The dialogs' "Save": false (with a message) when the name is refused -------------------
    Q_INVOKABLE bool saveNote(const QString& originalTitle, const QString& title, const QString& text);
    Q_INVOKABLE bool saveCounter(const QString& originalName, const QString& name, const QString& valueText);

    // ---- Row actions ----------------------------------------------------------------------------
    Q_INVOKABLE void duplicateNote(const QString& title);
    Q_INVOKABLE void removeNote(const QString& title);
    Q_INVOKABLE void incrementCounter(const QString& name);
    Q_INVOKABLE void decrementCounter(const QString& name);
    Q_INVOKABLE void duplicateCounter(const QString& name);
    Q_INVOKABLE void removeCounter(const QString& name);

signals:
    void changed();
    void swipeToCopyChanged();
    void pendingSavesChanged();
    void noteDialogRequested(const QString& title, const QString& text);
    void counterDialogRequested(const QString& name, const QString& value);

private:
    // Shows the new rows and stores the roster.
    void store();
    QCoro::Task<> save();
    void refuse(const QString& message);

    AppController& m_controller;
    RosterNotesCountersServices m_services;
    int m_pendingSaves = 0;
};

} // namespace varnhold
