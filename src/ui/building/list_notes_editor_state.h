#pragma once

// The "List Notes" dialog: every note of the current roster as a name and a
// text, edited together on a working copy that reaches the roster only on
// "Confirm". A name that is empty keeps the note's last name; a name that
// sanitises to nothing or to another note's name is refused with a message on
// its card, so that no note is dropped or overwritten.

#include "engine/engine_hooks.h"
#include "gamedata/army_list.h"

#include <QList>
#include <QObject>
#include <QVariantList>

#include <functional>

namespace varnhold {

class AppController;

struct ListNotesEditorServices {
    // Uploads the roster soon; only while a sync engine runs.
    std::function<void(const QString& rosterId)> syncList;
};

class ListNotesEditorState : public QObject, public IListNotesEditor {
    Q_OBJECT
    // {name, text, error}, one per note in order.
    Q_PROPERTY(QVariantList notes READ noteList NOTIFY notesChanged)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY notesChanged)
    // Changes only when a note comes or goes, so that the cards being typed in stay.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    ListNotesEditorState(AppController& controller, ListNotesEditorServices services, QObject* parent = nullptr);

    // ---- Entry points: the dialog over the current roster's notes -------------------------------
    Q_INVOKABLE void open();
    // What the engine calls when the list-notes entry is added.
    void showListNotes(ForcePtr force) override;

    QVariantList noteList() const;
    bool canRemove() const { return m_notes.size() > 1; }
    int count() const { return static_cast<int>(m_notes.size()); }
    // The working copy as names and texts, in order.
    QList<std::pair<QString, QString>> workingCopy() const;

    // ---- The cards ------------------------------------------------------------------------------
    Q_INVOKABLE void setName(int index, const QString& typed);
    Q_INVOKABLE void setText(int index, const QString& text);
    Q_INVOKABLE void addNote();
    Q_INVOKABLE void removeNote(int index);

    // ---- The dialog's buttons -------------------------------------------------------------------
    Q_INVOKABLE void confirm();

signals:
    void notesChanged();
    void countChanged();
    void openRequested();
    void closeRequested();

private:
    struct Note {
        QString name;
        QString text;
        QString error; // why the name field's text was not taken
    };

    AppController& m_controller;
    ListNotesEditorServices m_services;
    ArmyListPtr m_roster;
    QList<Note> m_notes;
};

} // namespace varnhold
