/*
 * Keeps a working copy of notes behind a dialog. open() fills m_notes from the current roster, the
 * card edits change only that copy, and confirm() writes it back whole, hands the roster to the
 * controller and asks for a sync if that hook is set. open() has to run first, because confirm()
 * writes to the roster remembered there.
 */
#include "ui/building/list_notes_editor_state.h"

#include "engine/app_controller.h"
#include "ui/building/roster_notes_counters_rules.h"

namespace varnhold {

ListNotesEditorState::ListNotesEditorState(AppController& controller, ListNotesEditorServices services,
                                           QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_services(std::move(services))
{
}

void ListNotesEditorState::open()
{
    m_roster = m_controller.currentArmyList();
    m_notes.clear();
    // Without a roster or without notes the dialog opens on an empty list, with nothing left from
    // an earlier opening.
    if (m_roster && m_roster->notes) {
        for (const QString& name : m_roster->notes->keys()) {
            m_notes.append({name, m_roster->notes->value(name), {}});
        }
    }
    emit notesChanged();
    emit countChanged();
    emit openRequested();
}

void ListNotesEditorState::showListNotes(ForcePtr)
{
    // The force plays no part: the notes belong to the whole roster.
    open();
}

QVariantList ListNotesEditorState::noteList() const
{
    QVariantList list;
    for (const Note& n : m_notes) {
        list.append(QVariantMap{{QStringLiteral("name"), n.name},
                                {QStringLiteral("text"), n.text},
                                {QStringLiteral("error"), n.error}});
    }
    return list;
}

QList<std::pair<QString, QString>> ListNotesEditorState::workingCopy() const
{
    QList<std::pair<QString, QString>> out;
    for (const Note& n : m_notes) {
        out.append({n.name, n.text});
    }
    return out;
}

void ListNotesEditorState::setName(int index, const QString& typed)
{
    if (index < 0 || index >= m_notes.size()) {
        return;
    }
    Note& note = m_notes[index];
    // A cleared field keeps the last name (the player is still typing).
    if (typed.trimmed().isEmpty()) {
        if (!note.error.isEmpty()) {
            note.error.clear();
            emit notesChanged();
        }
        return;
    }
    QStringList others;
    for (int i = 0; i < m_notes.size(); ++i) {
        if (i != index) {
            others.append(m_notes[i].name);
        }
    }
    const QString why = notes_counters::refusal(others, note.name, typed, QStringLiteral("Note"));
    // A refused name leaves note.name as it was. Only a message that differs is signalled, so
    // further typing with the same result stays quiet.
    if (!why.isEmpty()) {
        if (note.error != why) {
            note.error = why;
            emit notesChanged();
        }
        return;
    }
    const QString name = notes_counters::storedName(typed);
    // An unchanged name still goes on while an error is showing, because that message has to be
    // cleared and signalled.
    if (name == note.name && note.error.isEmpty()) {
        return;
    }
    note.name = name;
    note.error.clear();
    emit notesChanged();
}

void ListNotesEditorState::setText(int index, const QString& text)
{
    if (index < 0 || index >= m_notes.size() || m_notes[index].text == text) {
        return;
    }
    m_notes[index].text = text;
    emit notesChanged();
}

void ListNotesEditorState::addNote()
{
    QString name = QStringLiteral("New Note");
    auto taken = [this](const QString& candidate) {
        return std::any_of(m_notes.cbegin(), m_notes.cend(), [&](const Note& n) { return n.name == candidate; });
    };
    // With "New Note" and "New Note 2" taken, the loop stops at n = 3 with "New Note 3".
    for (int n = 2; taken(name); ++n) {
        name = QStringLiteral("New Note %1").arg(n);
    }
    m_notes.append({name, QString(), {}});
    emit notesChanged();
    emit countChanged();
}

void ListNotesEditorState::removeNote(int index)
{
    // The last note stays; canRemove() follows the same limit.
    if (m_notes.size() <= 1 || index < 0 || index >= m_notes.size()) {
        return;
    }
    m_notes.removeAt(index);
    emit notesChanged();
    emit countChanged();
}

void ListNotesEditorState::confirm()
{
    if (m_roster) {
        // Clearing first lets removed and renamed notes vanish from the roster. A card still
        // showing an error is written under its last accepted name.
        m_roster->notes.reset();
        for (const Note& n : m_notes) {
            m_roster->setNamedNote(n.name, n.text);
        }
        m_controller.updateArmyList(m_roster);
        if (m_services.syncList) {
            m_services.syncList(m_roster->id);
        }
    }
    emit closeRequested();
}

} // namespace varnhold
