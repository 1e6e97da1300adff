/*
 * Finds the words to show for keywords and rules. keywordChips splits the keyword text and asks
 * getKeywordDescription about each part; that looks at the rules of the selection holding the
 * profile, then at those of the whole tree, and last falls back to a fixed sentence. The tree
 * walks are recursive and pass over null children. Dialog text is straightened before it is parsed
 * and rendered.
 */
#include "ui/widgets/ui_utils.h"

#include "core/text_utils.h"

#include <QVariantMap>

namespace varnhold {

namespace {

// The first matching rule with a description: the names are equal ignoring
// case, or the keyword contains the rule's name. So an earlier rule named with
// a part of the keyword wins over a later one named exactly like it.
QString matchIn(const QList<Rule>& rules, const QString& keyword)
{
    const QString lowerKeyword = keyword.toLower();
    for (const Rule& rule : rules) {
        // The containment lets a keyword with a value find its general rule: "Melta 2" is
        // described by a rule named "Melta".
        const bool matches = rule.name.compare(keyword, Qt::CaseInsensitive) == 0
                             || lowerKeyword.contains(rule.name.toLower());
        // A match without a description does not end the search, so a later matching rule can
        // still supply the text.
        if (matches && !rule.description.isEmpty()) {
            return rule.description;
        }
    }
    return {};
}

bool holdsProfile(const Selection& selection, const Profile& sought)
{
    for (const Profile& profile : orEmpty(selection.profiles)) {
        // The id alone is enough. Without it, name and type must both agree, so a profile of the
        // same name but another type is not taken for this one.
        if (profile.id == sought.id || (profile.name == sought.name && profile.typeName == sought.typeName)) {
            return true;
        }
    }
    return false;
}

} // namespace

UIUtils::UIUtils(QObject* parent) : QObject(parent) {}

QStringList UIUtils::keywordParts(const QString& keywordText)
{
    QStringList parts;
    for (const QString& part : keywordText.split(QStringLiteral(", "))) {
        // "Assault, -, Heavy" gives "Assault" and "Heavy", and a lone "-" gives no chips at all.
        if (!part.isEmpty() && part != QLatin1String("-")) {
            parts << part;
        }
    }
    return parts;
}

QVariantList UIUtils::keywordChips(const QString& keywordText, const Profile& profile, const Selection& selection)
{
    QVariantList chips;
    for (const QString& keyword : keywordParts(keywordText)) {
        chips << QVariantMap{{QStringLiteral("keyword"), keyword},
                             {QStringLiteral("description"), getKeywordDescription(keyword, selection, profile)}};
    }
    return chips;
}

QVariantList UIUtils::ruleChips(const QList<Rule>& rules)
{
    QVariantList chips;
    for (const Rule& rule : rules) {
        chips << QVariantMap{{QStringLiteral("name"), rule.name}, {QStringLiteral("description"), rule.description}};
    }
    return chips;
}

QList<Rule> UIUtils::collectNestedRules(const Selection& selection)
{
    // A selection's own rules come before those of its children, and matchIn takes the first
    // match, so outer rules win over nested ones.
    QList<Rule> rules = orEmpty(selection.rules);
    for (const SelectionPtr& child : orEmpty(selection.selections)) {
        if (child) {
            rules += collectNestedRules(*child);
        }
    }
    return rules;
}

const Selection* UIUtils::findSelectionContainingProfile(const Selection& selection, const Profile& profile)
{
    // The selection itself is tested before its children, so the outermost holder is found. The
    // pointer leads into the caller's tree and must not outlive it.
    if (holdsProfile(selection, profile)) {
        return &selection;
    }
    for (const SelectionPtr& child : orEmpty(selection.selections)) {
        if (!child) {
            continue;
        }
        if (const Selection* found = findSelectionContainingProfile(*child, profile)) {
            return found;
        }
    }
    return nullptr;
}

QString UIUtils::getKeywordDescription(const QString& keyword, const Selection& selection, const Profile& profile)
{
    if (const Selection* holder = findSelectionContainingProfile(selection, profile)) {
        // Just the holder's own rules are searched here, so that its wording wins over a rule of
        // the same name elsewhere in the tree.
        const QString found = matchIn(orEmpty(holder->rules), keyword);
        if (!found.isEmpty()) {
            return found;
        }
    }
    const QString nested = matchIn(collectNestedRules(selection), keyword);
    if (!nested.isEmpty()) {
        return nested;
    }
    return QStringLiteral("No description available for \"%1\". This keyword description may not be available "
                          "in the current data files.")
        .arg(keyword);
}

QString UIUtils::ruleDialogText(const QString& description)
{
    QString text = description.isEmpty() ? QStringLiteral("No description available.") : description;
    text.replace(QChar(0x2018), QLatin1Char('\''));
    text.replace(QChar(0x2019), QLatin1Char('\''));
    text.replace(QChar(0x201C), QLatin1Char('"'));
    text.replace(QChar(0x201D), QLatin1Char('"'));
    return text;
}

QString UIUtils::ruleDialogRichText(const QString& description)
{
    return TextUtils::toRichText(TextUtils::parseRichText(ruleDialogText(description)));
}

void UIUtils::showRuleDialog(const QString& description, const QString& name)
{
    emit ruleDialogRequested(name, ruleDialogRichText(description));
}

} // namespace varnhold
