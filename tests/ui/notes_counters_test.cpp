/*
 * Checks the named counters and notes of a roster and its units, from the text rules up to the
 * objects behind the dialogs. Names are trimmed and sanitised before they are compared, and a
 * refused name leaves the stored entries as they were. The roster and unit states write each
 * change through to the list and start saves, whereas the notes editor collects changes in a
 * working copy until it is confirmed. Counter values stop at the limits of a 64-bit integer
 * instead of wrapping round.
 */
#include "engine/app_controller.h"
#include "support/test_env.h"
#include "ui/building/list_notes_editor_state.h"
#include "ui/building/roster_notes_counters_rules.h"
#include "ui/building/roster_notes_counters_state.h"
#include "ui/building/unit_counters_state.h"
#include "ui/widgets/notifier.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace varnhold;
using namespace varnhold::test;

namespace {

constexpr qint64 kTop = std::numeric_limits<qint64>::max();
constexpr qint64 kBottom = std::numeric_limits<qint64>::min();

// Blanks around the number and a leading sign are accepted, and anything that is not a whole
// number counts as 0. A number outside the range stops at the nearer limit: 9223372036854775808 is
// one above the top and gives the top.
TEST(NotesCountersRules, CounterValueTexts)
{
    const std::vector<std::pair<QString, qint64>> cases = {
        {"12", 12},
        {"  -3 ", -3},
        {"+7", 7},
        {"", 0},
        {"-", 0},
        {"1.5", 0},
        {"abc", 0},
        {"9223372036854775807", kTop},
        {"-9223372036854775808", kBottom},
        {"9223372036854775808", kTop},
        {"123456789012345678901234567890", kTop},
        {"-99999999999999999999", kBottom},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(notes_counters::parseCounterValue(text), expected) << text.toStdString();
    }
}

// An empty original means a new entry; otherwise the entry may keep its own name. The typed text
// is compared in its cleaned form, so "<i>Objectives</i>" clashes with "Objectives". Blank input
// and input that loses every character in cleaning get different messages.
TEST(NotesCountersRules, RenameRefusals)
{
    const QStringList existing = {"Kills", "Objectives"};
    struct Case {
        QString original;
        QString typed;
        QString expected; // empty: allowed
    };
    const std::vector<Case> cases = {
        {"Kills", "Kills", ""},
        {"Kills", "  Kills ", ""},
        {"Kills", "Wounds", ""},
        {"", "Wounds", ""},
        {"Kills", "   ", "Counter name cannot be empty"},
        {"Kills", "\"\"''", "Counter name needs letters or digits, not only symbols that are removed"},
        {"Kills", "<b></b>", "Counter name needs letters or digits, not only symbols that are removed"},
        {"Kills", "Objectives", "A counter named \"Objectives\" already exists"},
        {"Kills", "<i>Objectives</i>", "A counter named \"Objectives\" already exists"},
        {"", "Kills", "A counter named \"Kills\" already exists"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notes_counters::refusal(existing, c.original, c.typed, "Counter"), c.expected)
            << c.original.toStdString() << " -> " << c.typed.toStdString();
    }
}

class NotesCountersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        roster = ArmyList::create("sys", "r1", "Roster");
        auto force = Force::create();
        force->id = "f1";
        unit = Selection::create("e::u", "u1", "Intercessor Squad", 1);
        force->selections.append(unit);
        roster->addForce(force);
        // The list is handed over once it is complete, with one force that holds the single unit
        // "u1".
        controller.setCurrentArmyList(roster);
    }
    void settle(QObject& state)
    {
        // Saves run in the background, so a test waits for them before its state object goes out
        // of scope. Reading the count as a property lets one helper serve both state classes.
        ASSERT_TRUE(waitUntil([&] { return state.property("pendingSaves").toInt() == 0; }));
    }
    // Turns rows into texts such as "Kills=-1", so order and content are compared together. Notes
    // pass "title" and "text" as the keys.
    static QStringList rowsOf(const QVariantList& rows, const char* key = "name", const char* value = "value")
    {
        QStringList out;
        for (const QVariant& r : rows) {
            out << r.toMap().value(key).toString() + "=" + r.toMap().value(value).toString();
        }
        return out;
    }

    // Declared first, so the directory exists before the controller is created and is removed only
    // after it is gone.
    TempDataDir data;
    AppController controller;
    Notifier notifier;
    ArmyListPtr roster;
    SelectionPtr unit;
};

TEST_F(NotesCountersTest, RosterCountersStepCopyRenameAndRefuse)
{
    RosterNotesCountersState state(controller, {&notifier, {}});
    // The blank value is read as 0, so the step below gives -1. The first copy is called "Kills
    // Copy"; as that name is then taken, the second becomes "Kills Copy 1".
    ASSERT_TRUE(state.saveCounter("", "Kills", "  "));
    state.decrementCounter("Kills");
    state.duplicateCounter("Kills");
    state.duplicateCounter("Kills");
    EXPECT_EQ(rowsOf(state.counterRows()), QStringList({"Kills=-1", "Kills Copy=-1", "Kills Copy 1=-1"}));

    // Renaming onto another counter, or onto nothing after sanitising, is refused
    // and both counters stay as they were.
    notifier.dismissAll();
    // The refusal covers the value too: the typed 5 is not stored under either name.
    EXPECT_FALSE(state.saveCounter("Kills", "Kills Copy", "5"));
    EXPECT_EQ(notifier.currentTitle(), QStringLiteral("Error"));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("A counter named \"Kills Copy\" already exists"));
    notifier.dismissAll();
    EXPECT_FALSE(state.saveCounter("Kills", "\"\"", "5"));
    EXPECT_FALSE(notifier.currentMessage().isEmpty());
    EXPECT_FALSE(state.saveCounter("Kills", "", "5"));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("Counter name needs letters or digits, not only symbols that are removed"))
        << "the earlier message is still showing";
    EXPECT_EQ(rowsOf(state.counterRows()), QStringList({"Kills=-1", "Kills Copy=-1", "Kills Copy 1=-1"}));

    // A rename keeps nothing under the old name; a value that is too large stops at the top.
    ASSERT_TRUE(state.saveCounter("Kills Copy 1", "Wounds", "99999999999999999999"));
    // The value already sits at the upper limit, where adding one would overflow, so it must stay
    // there.
    state.incrementCounter("Wounds");
    EXPECT_EQ(rowsOf(state.counterRows()),
              QStringList({"Kills=-1", "Kills Copy=-1", "Wounds=" + QString::number(kTop)}));
    state.removeCounter("Kills");
    state.removeCounter("Kills Copy");
    state.removeCounter("Wounds");
    // Removing the last counter clears the optional itself, so the roster does not keep an empty
    // map.
    EXPECT_FALSE(roster->counters.has_value());
    settle(state);
}

TEST_F(NotesCountersTest, RosterNotesRenameCopyRemoveAndRefuse)
{
    RosterNotesCountersState state(controller, {&notifier, {}});
    QSignalSpy asked(&state, &RosterNotesCountersState::noteDialogRequested);
    // Called without a title, it asks for the dialog of a new note, which the signal reports as an
    // empty title.
    state.editNote();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toString(), QString());
    EXPECT_FALSE(state.saveNote("", "  ", "text"));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("Note name cannot be empty"));
    // Only the title is trimmed. The text keeps its blanks and its line break, as the rows below
    // show, and it may also be empty.
    ASSERT_TRUE(state.saveNote("", " Plan ", "  first\nline  "));
    ASSERT_TRUE(state.saveNote("", "Threats", ""));
    state.duplicateNote("Plan");
    EXPECT_EQ(rowsOf(state.noteRows(), "title", "text"),
              QStringList({"Plan=  first\nline  ", "Threats=", "Plan Copy=  first\nline  "}));

    // Onto another note's title or onto removed characters only: refused, nothing lost.
    notifier.dismissAll();
    EXPECT_FALSE(state.saveNote("Threats", "Plan", "x"));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("A note named \"Plan\" already exists"));
    EXPECT_FALSE(state.saveNote("Threats", "{}[]", "x"));
    EXPECT_EQ(rowsOf(state.noteRows(), "title", "text"),
              QStringList({"Plan=  first\nline  ", "Threats=", "Plan Copy=  first\nline  "}));

    ASSERT_TRUE(state.saveNote("Threats", "Threats Ahead", "tanks"));
    // The renamed note moves to the end, behind "Plan Copy", because the new title is added as a
    // new entry. The list editor tested further down keeps its position instead.
    EXPECT_EQ(rowsOf(state.noteRows(), "title", "text"),
              QStringList({"Plan=  first\nline  ", "Plan Copy=  first\nline  ", "Threats Ahead=tanks"}));
    for (const QString& t : {"Plan", "Plan Copy", "Threats Ahead"}) {
        state.removeNote(t);
    }
    EXPECT_FALSE(roster->notes.has_value());
    settle(state);
}

TEST_F(NotesCountersTest, UnitCountersReopenAfterEveryChange)
{
    UnitCountersState state(controller, {&notifier, {}});
    QSignalSpy shown(&state, &UnitCountersState::countersDialogRequested);
    // An unknown unit id is reported by the return value alone; no dialog is requested, so the
    // count below starts at 1.
    EXPECT_FALSE(state.openFor("nobody"));
    ASSERT_TRUE(state.openFor("u1"));
    EXPECT_EQ(state.unitName(), QStringLiteral("Intercessor Squad"));
    EXPECT_EQ(shown.count(), 1);
    ASSERT_TRUE(state.saveCounter("", "Wounds", "0"));
    state.decrementCounter("Wounds");
    state.duplicateCounter("Wounds");
    state.duplicateCounter("Wounds");
    // One request for opening, one for the new counter, one for the step and two for the copies.
    EXPECT_EQ(shown.count(), 5);
    EXPECT_EQ(rowsOf(state.counterRows()), QStringList({"Wounds=-1", "Wounds Copy=-1", "Wounds Copy 1=-1"}));

    EXPECT_FALSE(state.saveCounter("Wounds", "Wounds Copy", "3"));
    EXPECT_FALSE(state.saveCounter("Wounds", "''", "3"));
    EXPECT_EQ(shown.count(), 5) << "a refused name keeps the edit dialog";
    EXPECT_EQ(rowsOf(state.counterRows()), QStringList({"Wounds=-1", "Wounds Copy=-1", "Wounds Copy 1=-1"}));

    ASSERT_TRUE(state.saveCounter("Wounds Copy 1", "Low", "-99999999999999999999"));
    // The value was stopped at the lower limit on saving, and a further step down must not wrap
    // round to a positive number.
    state.decrementCounter("Low");
    EXPECT_EQ(unit->counters->value("Low"), kBottom);
    for (const QString& n : {"Wounds", "Wounds Copy", "Low"}) {
        state.removeCounter(n);
    }
    EXPECT_FALSE(unit->counters.has_value());
    settle(state);
}

TEST_F(NotesCountersTest, ListNotesEditorKeepsEveryNote)
{
    roster->setNamedNote("Plan", "alpha");
    roster->setNamedNote("Threats", "tanks");
    // The editor addresses notes by position, not by name, so a card stays the same one while its
    // name is being typed.
    ListNotesEditorState editor(controller, {});
    editor.open();
    using Notes = QList<std::pair<QString, QString>>;
    // Typing the first text keystroke by keystroke keeps both in order.
    for (const QString& typed : {"alpha ", "alpha b", "alpha be"}) {
        // The trailing blank in "alpha " has to survive, or a space could not be typed between two
        // words.
        editor.setText(0, typed);
    }
    EXPECT_EQ(editor.workingCopy(), (Notes{{"Plan", "alpha be"}, {"Threats", "tanks"}}));
    // Renaming the first keeps it first; a cleared name keeps the last one.
    editor.setName(0, "Pla");
    // An empty name is not taken over, so the last accepted one, "Pla", stays in the working copy
    // while the field is blank.
    editor.setName(0, "");
    EXPECT_EQ(editor.workingCopy(), (Notes{{"Pla", "alpha be"}, {"Threats", "tanks"}}));
    // Onto the other note's name or onto removed characters only: the card says why, nothing is lost.
    editor.setName(0, "Threats");
    // The reason is part of the note's own row here, not a notifier message, and the next accepted
    // name clears it.
    EXPECT_EQ(editor.noteList()[0].toMap().value("error").toString(),
              QStringLiteral("A note named \"Threats\" already exists"));
    editor.setName(0, "<>");
    EXPECT_FALSE(editor.noteList()[0].toMap().value("error").toString().isEmpty());
    EXPECT_EQ(editor.workingCopy(), (Notes{{"Pla", "alpha be"}, {"Threats", "tanks"}}));
    editor.setName(0, "Plan B");
    EXPECT_TRUE(editor.noteList()[0].toMap().value("error").toString().isEmpty());

    editor.addNote();
    editor.addNote();
    EXPECT_EQ(editor.workingCopy().size(), 4);
    EXPECT_EQ(editor.workingCopy()[2].first, QStringLiteral("New Note"));
    // The second new note is numbered 2, unlike copies of counters, whose numbering starts at 1
    // after the plain copy.
    EXPECT_EQ(editor.workingCopy()[3].first, QStringLiteral("New Note 2"));
    EXPECT_EQ(roster->notes->keys(), QStringList({"Plan", "Threats"})) << "nothing reaches the roster before Confirm";

    // Cancel: the roster is untouched; reopening starts from it again.
    editor.open();
    EXPECT_EQ(editor.workingCopy(), (Notes{{"Plan", "alpha"}, {"Threats", "tanks"}}));
    editor.removeNote(0);
    // Only one note is left by now, and the editor refuses to remove it.
    editor.removeNote(0);
    EXPECT_EQ(editor.workingCopy(), (Notes{{"Threats", "tanks"}})) << "the last note stays";
    QSignalSpy closed(&editor, &ListNotesEditorState::closeRequested);
    editor.confirm();
    EXPECT_EQ(closed.count(), 1);
    // Confirming also carries over removals: "Plan" is gone from the roster, not only from the
    // working copy.
    EXPECT_EQ(roster->notes->keys(), QStringList({"Threats"}));

    roster->notes.reset();
    editor.open();
    EXPECT_TRUE(editor.workingCopy().isEmpty());
    // With no notes at all, confirming must leave the optional unset and not store an empty
    // collection.
    editor.confirm();
    EXPECT_FALSE(roster->notes.has_value());
}

} // namespace
