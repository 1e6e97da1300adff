/*
 * Covers the three-way merge of folder lists, the fingerprint text, the JSON form and the editing
 * of a folder's id list. The merge cases are rows of a table: build() turns the short F specs into
 * folders, mergeFolders runs with the fixed time kNow, and describe() turns the outcome into text
 * that is compared along with the counters. The remaining tests work on Folder objects directly.
 * Times are written as ISO text throughout and go through t().
 */
#include "engine/folder.h"
#include "engine/folder_merge.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace varnhold;

namespace {

// A text of ten characters is a bare date and is completed to midnight UTC: "2024-01-01" becomes
// "2024-01-01T00:00:00Z". Without that suffix the result could depend on the time zone of the
// machine. The text must be one that parseIsoString accepts.
TimePoint t(const char* iso)
{
    QString text = QString::fromLatin1(iso);
    if (text.size() == 10) {
        text += QStringLiteral("T00:00:00Z");
    }
    return *parseIsoString(text);
}

// Later than the dates used in the table, so a deletion stamped by the merge cannot be confused
// with one that came from an input folder.
const TimePoint kNow = t("2030-01-01T00:00:00Z");

struct F {
    const char* id;
    const char* name;
    // Leaving this out gives an empty list, while std::nullopt or a bare {} in a row gives no list
    // at all. The merge treats the two differently, so the choice matters when adding a row.
    std::optional<QStringList> ids = QStringList();
    const char* created = nullptr;
    const char* deleted = nullptr;
};

// Makes new Folder objects on each call, so base, ours and theirs never share one, even when their
// specs are equal.
QList<FolderPtr> build(const std::vector<F>& specs)
{
    QList<FolderPtr> out;
    for (const auto& s : specs) {
        auto f = std::make_shared<Folder>(QString::fromLatin1(s.id), QString::fromLatin1(s.name), s.ids);
        if (s.created) {
            f->createdAt = t(s.created);
        }
        if (s.deleted) {
            f->deletedAt = t(s.deleted);
        }
        out.append(f);
    }
    return out;
}

// id|name|ids|created|deleted, times as UTC text ("-" when absent, "now" for the merge's stamp).
QStringList describe(const QList<FolderPtr>& folders)
{
    QStringList out;
    for (const auto& f : folders) {
        auto time = [](const std::optional<TimePoint>& v) {
            if (!v) {
                return QStringLiteral("-");
            }
            // The merge's own stamp is recognised first; other times are cut to their first ten
            // characters, the date in UTC.
            return *v == kNow ? QStringLiteral("now") : toUtcIsoString(*v).left(10);
        };
        out << f->id + u'|' + f->name + u'|'
                   + (f->armyListIds ? f->armyListIds->join(u',') : QStringLiteral("<none>")) + u'|'
                   + time(f->createdAt) + u'|' + time(f->deletedAt);
    }
    return out;
}

// One row of the table. The counters stand in the order in which the failure message prints them:
// added by ours, added by theirs, deleted, membership changes, conflicts.
struct MergeCase {
    const char* what;
    std::vector<F> base, ours, theirs;
    QStringList expected;
    FolderMergeStats stats;
};

class FolderMergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(FolderMergeTable, MergesFoldersAndCounts)
{
    const auto& c = GetParam();
    const auto base = build(c.base);
    const auto ours = build(c.ours);
    const auto theirs = build(c.theirs);
    // Taken before the merge, to show afterwards that the inputs still read the same.
    const QStringList before = describe(base) + describe(ours) + describe(theirs);

    const auto result = mergeFolders(base, ours, theirs, kNow);

    EXPECT_EQ(describe(result.folders), c.expected) << c.what;
    EXPECT_EQ(result.stats, c.stats) << c.what << " got ours=" << result.stats.addedOurs
                                     << " theirs=" << result.stats.addedTheirs
                                     << " deleted=" << result.stats.deleted
                                     << " membership=" << result.stats.membershipChanges
                                     << " conflicts=" << result.stats.conflicts;
    // Inputs untouched, and no folder object shared with them.
    EXPECT_EQ(describe(base) + describe(ours) + describe(theirs), before);
    // Compares addresses, not content. Folders are held by shared pointers, so a merged list that
    // reused an input object would pass later edits on to that input.
    for (const auto& merged : result.folders) {
        for (const auto* list : {&base, &ours, &theirs}) {
            for (const auto& in : *list) {
                EXPECT_NE(merged.get(), in.get());
            }
        }
    }
}

const QStringList xy{"x", "y"};

// The base tells a removal from an addition: with x,y in the base and only x on the device, y was
// removed, which counts one change. With no base, lists p,q and q,r give p,q,r and count four, two
// for each side. Folders that come out deleted have an empty id list, and their dropped ids are
// not counted as membership changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderMergeTable,
    ::testing::Values(
        MergeCase{"three empty lists", {}, {}, {}, {}, {}},
        MergeCase{"unchanged folder",
                  {{"a", "A", xy, "2024-01-01"}}, {{"a", "A", xy, "2024-01-01"}},
                  {{"a", "A", xy, "2024-01-01"}},
                  {"a|A|x,y|2024-01-01|-"}, {}},
        MergeCase{"only ours has it", {}, {{"a", "Mine", xy}}, {},
                  {"a|Mine|x,y|-|-"}, {1, 0, 0, 0, 0}},
        MergeCase{"only theirs has it, absent list stays absent", {}, {}, {{"a", "Theirs", std::nullopt}},
                  {"a|Theirs|<none>|-|-"}, {0, 1, 0, 0, 0}},
        MergeCase{"renamed on device, deleted on server (missing): device name",
                  {{"a", "Old", xy, "2024-01-01"}}, {{"a", "New", xy}}, {},
                  {"a|New||2024-01-01|now"}, {0, 0, 1, 0, 0}},
        MergeCase{"renamed on server, device tombstone keeps the device's name and time",
                  {{"a", "Old", xy}}, {{"a", "Old", xy, nullptr, "2025-02-02"}}, {{"a", "Srv", xy}},
                  {"a|Old||-|2025-02-02"}, {0, 0, 1, 0, 0}},
        MergeCase{"device no longer holds it at all: server's name",
                  {{"a", "Old", xy}}, {}, {{"a", "Srv", xy, nullptr, "2025-03-03"}},
                  {"a|Srv||-|2025-03-03"}, {0, 0, 1, 0, 0}},
        MergeCase{"both renamed differently: server wins with a conflict",
                  {{"a", "Old"}}, {{"a", "Mine"}}, {{"a", "Srv"}},
                  {"a|Srv||-|-"}, {0, 0, 0, 0, 1}},
        MergeCase{"both renamed alike: no conflict",
                  {{"a", "Old"}}, {{"a", "Same"}}, {{"a", "Same"}},
                  {"a|Same||-|-"}, {}},
        MergeCase{"only device renamed", {{"a", "Old"}}, {{"a", "Mine"}}, {{"a", "Old"}},
                  {"a|Mine||-|-"}, {}},
        MergeCase{"only server renamed", {{"a", "Old"}}, {{"a", "Old"}}, {{"a", "Srv"}},
                  {"a|Srv||-|-"}, {}},
        MergeCase{"removal on device wins over presence on server",
                  {{"a", "A", xy}}, {{"a", "A", QStringList{"x"}}}, {{"a", "A", xy}},
                  {"a|A|x|-|-"}, {0, 0, 0, 1, 0}},
        MergeCase{"additions on both sides stay, the device's first",
                  {{"a", "A", xy}}, {{"a", "A", QStringList{"x", "y", "o"}}},
                  {{"a", "A", QStringList{"t", "x", "y"}}},
                  {"a|A|x,y,o,t|-|-"}, {0, 0, 0, 2, 0}},
        MergeCase{"missing list on one side counts as the base's",
                  {{"a", "A", xy}}, {{"a", "A", std::nullopt}}, {{"a", "A", QStringList{"x"}}},
                  {"a|A|x|-|-"}, {0, 0, 0, 1, 0}},
        MergeCase{"only in the base: tombstone stamped now",
                  {{"a", "A", xy, "2024-01-01"}}, {}, {},
                  {"a|A||2024-01-01|now"}, {0, 0, 1, 0, 0}},
        MergeCase{"base tombstone missing on both sides is re-stamped",
                  {{"a", "A", {}, nullptr, "2020-01-01"}}, {}, {},
                  {"a|A||-|now"}, {0, 0, 1, 0, 0}},
        MergeCase{"created on both sides with one id: union, device order first, server name",
                  {}, {{"a", "Mine", QStringList{"p", "q"}, "2024-05-05"}},
                  {{"a", "Srv", QStringList{"q", "r"}, "2024-06-06"}},
                  {"a|Srv|p,q,r|2024-05-05|-"}, {1, 0, 0, 4, 1}},
        MergeCase{"created on both sides with the same name: no conflict",
                  {}, {{"a", "Same"}}, {{"a", "Same"}}, {"a|Same||-|-"}, {1, 0, 0, 0, 0}},
        MergeCase{"tombstone on server, live on device: server's deletion time",
                  {}, {{"a", "A", xy}}, {{"a", "A", {}, nullptr, "2025-04-04"}},
                  {"a|A||-|2025-04-04"}, {0, 0, 1, 0, 0}},
        MergeCase{"base tombstone live again on both sides comes out live",
                  {{"a", "A", {}, "2023-01-01", "2024-01-01"}}, {{"a", "A", xy}}, {{"a", "A", xy}},
                  {"a|A|x,y|2023-01-01|-"}, {0, 0, 0, 4, 0}},
        MergeCase{"order: base, then new on device, then new on server",
                  {{"b1", "B1"}, {"b2", "B2"}},
                  {{"o1", "O1"}, {"b2", "B2"}, {"b1", "B1"}},
                  {{"t1", "T1"}, {"b1", "B1"}, {"b2", "B2"}},
                  {"b1|B1||-|-", "b2|B2||-|-", "o1|O1||-|-", "t1|T1||-|-"}, {1, 1, 0, 0, 0}},
        MergeCase{"a later folder with the same id replaces an earlier one",
                  {}, {{"a", "First"}, {"a", "Second"}}, {},
                  {"a|Second||-|-"}, {1, 0, 0, 0, 0}}));

TEST(FolderFingerprint, CanonicalText)
{
    const auto folders = build({{"b", "Two", xy}, {"a", "One", xy, nullptr, "2025-01-01"}});
    // Folder a comes first although it was built second. A deleted folder adds just "~", its id
    // and a bar, so its name, ids and deletion time have no effect.
    EXPECT_EQ(foldersFingerprint(folders), QStringLiteral("~a|b|Two|x,y;"));
    // No folders give an empty text.
    EXPECT_EQ(foldersFingerprint({}), QString());

    auto reversed = build({{"a", "One", xy, nullptr, "2025-01-01"}, {"b", "Two", xy}});
    EXPECT_EQ(foldersFingerprint(reversed), foldersFingerprint(folders));

    // Index 1 is folder b in this list. The creation time is not part of the text, so setting it
    // must not change the fingerprint.
    reversed[1]->createdAt = t("2020-01-01");
    EXPECT_EQ(foldersFingerprint(reversed), foldersFingerprint(folders));
    // Turns x,y into y,x: the order of the ids inside a folder counts, unlike the order of the
    // folders.
    reversed[1]->reorderList(QStringLiteral("y"), 0);
    EXPECT_NE(foldersFingerprint(reversed), foldersFingerprint(folders));
    auto renamed = build({{"b", "Three", xy}, {"a", "One", xy, nullptr, "2025-01-01"}});
    EXPECT_NE(foldersFingerprint(renamed), foldersFingerprint(folders));
    auto tomb = build({{"b", "Two", xy, nullptr, "2025-01-01"}, {"a", "One", xy, nullptr, "2025-01-01"}});
    EXPECT_EQ(foldersFingerprint(tomb), QStringLiteral("~a|~b|"));
}

TEST(FolderJson, WritesKeysInOrderAndTimesInUtc)
{
    Folder f(QStringLiteral("id1"), QStringLiteral("Name"), std::nullopt);
    // An absent list is written as an empty array, whereas absent times leave out their keys.
    EXPECT_EQ(f.toJson().dump(), R"({"id":"id1","name":"Name","armyListIds":[]})");
    // Given with an offset of one hour, so 10:05:07.250 must be written as 09:05:07.250Z.
    f.createdAt = t("2025-03-01T10:05:07.250+01:00");
    // Has microseconds, which are written with six digits; a time in whole milliseconds gets
    // three.
    f.deletedAt = t("2025-03-01T09:05:07.250123Z");
    EXPECT_EQ(f.toJson().dump(),
              R"({"id":"id1","name":"Name","armyListIds":[],"createdAt":"2025-03-01T09:05:07.250Z",)"
              R"("deletedAt":"2025-03-01T09:05:07.250123Z"})");
    // The round trip must not round the deletion time to milliseconds.
    const Folder back = Folder::fromJson(f.toJson());
    EXPECT_EQ(back.createdAt, f.createdAt);
    EXPECT_EQ(back.deletedAt, f.deletedAt);
}

TEST(FolderJson, TimeParsingIsTolerant)
{
    struct Case {
        Json value;
        bool present;
    };
    const std::vector<Case> cases{
        {Json("2025-03-01T09:05:07.250Z"), true},
        {Json("2025-03-01T09:05:07"), true}, // local time
        {Json("2025-03-01"), true},
        {Json("2025-03-01T09:05:07+02:00"), true},
        {Json(""), false},
        {Json("yesterday"), false},
        {Json("2025-13-01T00:00:00Z"), false},
        {Json(12345), false},
        {Json(nullptr), false},
        {Json::object(), false},
    };
    // Each value is tried on the parser itself and then as both times of a whole record.
    for (const auto& c : cases) {
        EXPECT_EQ(Folder::_parseIsoDate(c.value).has_value(), c.present) << c.value.dump();
        Json record{{"id", "a"}, {"name", "A"}, {"createdAt", c.value}, {"deletedAt", c.value}};
        Folder f;
        // An unreadable time is dropped and does not make the record fail, unlike a bad id or
        // name.
        ASSERT_NO_THROW(f = Folder::fromJson(record)) << c.value.dump();
        EXPECT_EQ(f.createdAt.has_value(), c.present);
        // A folder with an unreadable deletion time therefore counts as live.
        EXPECT_EQ(f.isTombstone(), c.present);
    }
    // Two hours ahead of UTC, so 11:05:07 is 09:05:07Z.
    EXPECT_EQ(*Folder::_parseIsoDate(Json("2025-03-01T11:05:07+02:00")), t("2025-03-01T09:05:07Z"));
}

TEST(FolderJson, UnreadableRecordsFail)
{
    // An id that is missing or not a string, a missing name, and a list item that is not a string
    // each make reading fail.
    EXPECT_THROW(Folder::fromJson(Json{{"name", "A"}}), std::invalid_argument);
    EXPECT_THROW(Folder::fromJson(Json{{"id", 3}, {"name", "A"}}), std::invalid_argument);
    EXPECT_THROW(Folder::fromJson(Json{{"id", "a"}}), std::invalid_argument);
    EXPECT_THROW(Folder::fromJson(Json{{"id", "a"}, {"name", "A"}, {"armyListIds", Json::array({"x", 1})}}),
                 std::invalid_argument);
    // A null list is accepted and read as an empty one.
    const Folder nullList = Folder::fromJson(Json{{"id", "a"}, {"name", "A"}, {"armyListIds", nullptr}});
    EXPECT_EQ(nullList.armyListIds, QStringList());
}

TEST(FolderIds, AddRemoveReorder)
{
    Folder f(QStringLiteral("a"), QStringLiteral("A"), std::nullopt);
    f.removeArmyListId(QStringLiteral("x")); // no list: unchanged
    EXPECT_FALSE(f.armyListIds.has_value());
    // Adding creates the missing list, and adding the same id again changes nothing.
    f.addArmyListId(QStringLiteral("x"));
    f.addArmyListId(QStringLiteral("x"));
    f.addArmyListId(QStringLiteral("y"));
    // Appended to the list itself, because addArmyListId would refuse the repeated id that the
    // next step needs.
    f.armyListIds->append(QStringLiteral("x"));
    EXPECT_EQ(*f.armyListIds, (QStringList{"x", "y", "x"}));
    // Takes out the first match only: x,y,x becomes y,x.
    f.removeArmyListId(QStringLiteral("x"));
    EXPECT_EQ(*f.armyListIds, (QStringList{"y", "x"}));

    Folder r(QStringLiteral("r"), QStringLiteral("R"), QStringList{"a", "b", "c", "d"});
    // Taking out a leaves b,c,d, and inserting at index 2 of that gives b,c,a,d.
    r.reorderList(QStringLiteral("a"), 2); // moving down: index counted without it
    EXPECT_EQ(*r.armyListIds, (QStringList{"b", "c", "a", "d"}));
    r.reorderList(QStringLiteral("d"), 0);
    EXPECT_EQ(*r.armyListIds, (QStringList{"d", "b", "c", "a"}));
    // An id that is not in the list leaves the order as it is.
    r.reorderList(QStringLiteral("zz"), 0);
    EXPECT_EQ(*r.armyListIds, (QStringList{"d", "b", "c", "a"}));
    // An index past the end puts the id last.
    r.reorderList(QStringLiteral("d"), 99);
    EXPECT_EQ(*r.armyListIds, (QStringList{"b", "c", "a", "d"}));

    // Equality looks at the id alone, so the names may differ. The hash has to follow the same
    // rule, or equal folders could be missed in a hash-based container.
    EXPECT_TRUE(Folder(QStringLiteral("same"), QStringLiteral("x")) == Folder(QStringLiteral("same"), QStringLiteral("y")));
    EXPECT_EQ(qHash(Folder(QStringLiteral("same"), QStringLiteral("x"))), qHash(Folder(QStringLiteral("same"), QStringLiteral("y"))));
}

} // namespace
