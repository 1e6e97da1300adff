#pragma once

#include "gamedata/army_list.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace varnhold {

// Showing the rules of the game data: rule and keyword chips, the rule dialog,
// keyword descriptions, and finding the selection that holds a profile.
class UIUtils : public QObject {
    Q_OBJECT

public:
    explicit UIUtils(QObject* parent = nullptr);

    // The keyword chips of a profile's keyword text: split at ", ", empty
    // parts and "-" left out.
    Q_INVOKABLE static QStringList keywordParts(const QString& keywordText);
    // One {keyword, description} entry per chip, ready for KeywordChips.qml.
    static QVariantList keywordChips(const QString& keywordText, const Profile& profile, const Selection& selection);
    // One {name, description} entry per rule, ready for RuleChips.qml.
    static QVariantList ruleChips(const QList<Rule>& rules);

    static QString getKeywordDescription(const QString& keyword, const Selection& selection, const Profile& profile);
    static QList<Rule> collectNestedRules(const Selection& selection);
    static const Selection* findSelectionContainingProfile(const Selection& selection, const Profile& profile);

    // The dialog's text: "No description available." for an empty one,
    // typographic quotes straightened.
    static QString ruleDialogText(const QString& description);
    // The same as rich text from our renderer (content escaped).
    Q_INVOKABLE static QString ruleDialogRichText(const QString& description);

    // Opens the rule dialog on the root window.
    Q_INVOKABLE void showRuleDialog(const QString& description, const QString& name);

signals:
    void ruleDialogRequested(const QString& name, const QString& richText);
};

} // namespace varnhold
