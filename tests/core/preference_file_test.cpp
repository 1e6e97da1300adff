// The small preference store's file: the INI form QSettings wrote (players'
// existing files load, and what is written still reads the same there), and
// its leftovers.

#include "core/preference_file.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// One key and value to carry through both PreferenceFile and QSettings, in each direction unless
// qtWrites is false.
struct Case {
    const char* name;
    QString key;
    QString value;
    bool qtWrites = true; // QSettings has no UTF-8 form for half a surrogate pair
};

QList<Case> cases()
{
    // Holds the 32 control characters, each followed by a 7. If U+0001 were written as \x1 with
    // the digit straight after it, a reader would take \x17, one other character.
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c) {
        controls += QChar(c);
        controls += u'7'; // a digit after an escape is not read as part of it
    }
    // Values chosen for what the INI form gives a meaning to: semicolons, equals signs, commas,
    // quotes, blanks at the ends, and a leading @, which marks typed values and has to be doubled
    // in plain text.
    return {
        {"plain", "selected_theme", "standard_dark"},
        {"empty", "last_loaded_list_id", ""},
        {"counts with commas", "used_weapons_player1_abc-123", "unit1|gun:1,unit2|blade:2"},
        {"separators", "opponent_faction", "a;b=c,d"},
        {"blanks at the ends", "opponent_detachment", "  Gladius Task Force \t"},
        {"quotes and backslashes", "k", "say \"hi\" C:\\path\\ \\x41"},
        {"lines", "opponent_list_xml", "<roster>\n  <force name=\"x\"/>\r\n</roster>\n"},
        {"controls", "k", controls},
        {"typed-looking", "k", "@Invalid()"},
        {"at sign", "k", "@@twice and @once"},
        {"non-ASCII", "k", QString::fromUtf8("Astra Militarum – Krieg ⚔ 🎲 é")},
        {"half a pair", "k", QString(QChar(0xD83C)) + u'a', false},
        {"long", "opponent_list_xml", QString(20000, u'x') + u'='},
        {"key with blanks and signs", "a key%;=[x]", "v"},
        {"key with a slash", "group/key", "v"},
        {"non-ASCII key", QString::fromUtf8("clé_✓"), "v"},
    };
}

// Serves the failure messages only; a file that cannot be opened shows as empty there.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PreferenceFile, ReadsWhatQSettingsWroteAndWritesWhatItReads)
{
    QTemporaryDir dir;
    int n = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Each case its own file: QSettings keeps what it read of a file.
        const QString ours = dir.filePath(QStringLiteral("ours%1.ini").arg(n));
        // Both names of a round carry the same number, ours0.ini and theirs0.ini; the increment
        // comes with the second.
        const QString theirs = dir.filePath(QStringLiteral("theirs%1.ini").arg(n++));
        // The second key shows that the text under test neither swallows the next entry nor spills
        // into it.
        const PreferenceValues values{{c.key, c.value}, {QStringLiteral("other"), QStringLiteral("kept")}};

        // The file does not exist yet, so this also covers a change that creates it.
        PreferenceFile(ours).change(values);
        EXPECT_EQ(PreferenceFile(ours).readAll(), values);
        QSettings settings(ours, QSettings::IniFormat);
        EXPECT_EQ(settings.status(), QSettings::NoError);
        EXPECT_EQ(settings.value(c.key).toString(), c.value) << readAll(ours).left(200).toStdString();
        // Two keys went in, so a line break or separator that slipped through unescaped would show
        // here as an extra key.
        EXPECT_EQ(settings.allKeys().size(), 2);

        if (c.qtWrites) {
            {
                // QSettings writes to disk at the latest when it is destroyed, so the scope must
                // end before PreferenceFile reads the file.
                QSettings written(theirs, QSettings::IniFormat);
                for (auto it = values.cbegin(); it != values.cend(); ++it) {
                    written.setValue(it.key(), it.value());
                }
            }
            EXPECT_EQ(PreferenceFile(theirs).readAll(), values) << readAll(theirs).left(200).toStdString();
        }
    }
}

TEST(PreferenceFile, HandWrittenFilesReadAsQSettingsReadsThem)
{
    // Some keys are missing from the expected values on purpose: @Invalid() stands for no value,
    // and lines without a key or without an equals sign are skipped. Keys under [General] get no
    // prefix, while [%General] names a real group, so y becomes "General/y".
    const struct {
        const char* name;
        QByteArray bytes;
        PreferenceValues expected;
    } files[] = {
        {"comments, blanks and other line ends", "; note\r\n[General]\r\n  a = 1 \r\n\r\nb=\"2 \" ; said\n",
         {{"a", "1"}, {"b", "2 "}}},
        {"a group", "[General]\nx=1\n[opponent]\nname=Ork\n[%General]\ny=2\n",
         {{"x", "1"}, {"opponent/name", "Ork"}, {"General/y", "2"}}},
        {"typed values", "a=@ByteArray(raw)\nb=@Invalid()\nc=@@at\n", {{"a", "raw"}, {"c", "@at"}}},
        {"a list", "a=x, y ,z\n", {{"a", "x,y,z"}}},
        {"escaped keys", "a%20b=1\nc\\d=2\ne%U00E9=3\n", {{"a b", "1"}, {"c/d", "2"}, {QString::fromUtf8("eé"), "3"}}},
        {"no key or no value", "=1\nnothing\nlast=", {{"last", ""}}},
        {"a byte order mark", "\xEF\xBB\xBFk=v", {{"k", "v"}}},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString path = dir.filePath(QStringLiteral("f%1.ini").arg(n++));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
        // Closed before the two readers open it, so that both see the full bytes.
        out.close();
        EXPECT_EQ(PreferenceFile(path).readAll(), f.expected);
        QSettings settings(path, QSettings::IniFormat);
        // QSettings is asked for the expected keys alone; the exact set of keys is checked on
        // PreferenceFile above.
        for (auto it = f.expected.cbegin(); it != f.expected.cend(); ++it) {
            const QVariant value = settings.value(it.key());
            // QSettings turns unquoted commas into a list. "x, y ,z" comes back as three items and
            // is joined to "x,y,z", the form PreferenceFile gives.
            const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                                          : value.toString();
            EXPECT_EQ(text, it.value()) << it.key().toStdString();
        }
    }
}

// Found by the fuzzer: a U+FEFF that follows an escape stays in the text (a
// reader that takes it for a byte order mark changes the value on rewriting).
TEST(PreferenceFile, AByteOrderMarkWithinATextIsKept)
{
    const QString text = QString(QChar(1)) + QChar(0xFEFF) + u'x';
    // The bytes EF BB BF are U+FEFF in UTF-8. The escape \x1 ends before them because EF is no hex
    // digit, so the result has three characters.
    EXPECT_EQ(parsePreferenceIni("k=\\x1\xEF\xBB\xBFx").value(QStringLiteral("k")), text);
    EXPECT_EQ(parsePreferenceIni(formatPreferenceIni({{QStringLiteral("k"), text}})).value(QStringLiteral("k")), text);
}

TEST(PreferenceFile, AChangeKeepsEveryOtherKeyAndLeftoversOfAKilledWriteGo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    // What a write stopped by a kill leaves, and files that only look alike.
    const QStringList leftovers{QStringLiteral("preferences.ini.a1B2c3")};
    // The leftover ends in a dot and six characters. Of these, .bak has three, a1B2c3d has seven,
    // and the last belongs to another file, so a looser match would delete a file that is not
    // ours.
    const QStringList real{QStringLiteral("preferences.ini.bak"), QStringLiteral("preferences.ini.a1B2c3d"),
                           QStringLiteral("other.ini.a1B2c3")};
    for (const QString& name : leftovers + real) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    PreferenceFile file(path);
    // A file that does not exist reads as no preferences, not as a failure.
    EXPECT_TRUE(file.readAll().isEmpty());
    file.change({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    // The second argument lists keys to remove. "missing" was never set, and removing it must not
    // disturb the rest of the change.
    file.change({{"b", "two"}}, {QStringLiteral("c"), QStringLiteral("missing")});
    EXPECT_EQ(file.readAll(), (PreferenceValues{{"a", "1"}, {"b", "two"}}));
    EXPECT_EQ(file.read(QStringLiteral("c")), std::nullopt);
    QStringList expected = real + QStringList{QStringLiteral("preferences.ini")};
    expected.sort();
    // The exact listing proves two things at once: the leftover is gone, and the two changes left
    // no temporary file of their own.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
}

TEST(PreferenceFile, AFileThatCannotBeReadIsNeitherReadNorReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    PreferenceFile file(path);
    EXPECT_THROW(file.readAll(), std::exception);
    // A change that took an unreadable file for an empty one would write back its own key alone
    // and lose the others, so it has to fail instead.
    EXPECT_THROW(file.change({{"a", "1"}}), std::exception);
    EXPECT_TRUE(QFileInfo(path).isDir());
}
