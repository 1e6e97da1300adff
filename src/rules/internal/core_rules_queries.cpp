// The core rules: section tree, containers with their texts, search index.

#include "rules/internal/rules_log.h"
#include "rules/stratagem_service.h"

#include "rules/internal/bundle_repair.h"
#include "rules/internal/query_names.h"
#include "rules/internal/rule_text.h"

#include <QSet>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace varnhold {

namespace {

// The match is exact and case-sensitive, on the raw name that topLevelSections() passes in. A
// section whose name in the data differs from this list by one character stops being top-level.
// getCoreRulesSearchIndex() starts its walk from those same rows, so that section's containers
// leave the search index too.
bool isRootSectionName(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("Core Concepts"),          QStringLiteral("The Battle Round"),
        QStringLiteral("Datasheets and Abilities"), QStringLiteral("Further Rules"),
        QStringLiteral("FAQs"),                   QStringLiteral("Updates & Errata"),
    };
    return names.contains(name);
}

// Both getSectionContainers() and getCoreRulesSearchIndex() ask this, so a container kept off the
// section page is not found by the search either. A new hidden type belongs here and not in one of
// the callers.
bool isHiddenContainerType(const Json& container)
{
    const Json& type = column(container, "containerType");
    return sameText(type, "introduction") || sameText(type, "stratagem");
}

// A row must pass three tests: no parent, the given publication, and a name isRootSectionName()
// knows. The result keeps table order and holds pointers into doc, so the caller has to keep the
// document alive while it uses them.
std::vector<const Json*> topLevelSections(const Json& doc, const std::string& publicationId)
{
    std::vector<const Json*> rows;
    for (const Json& row : table(doc, "rule_section")) {
        if (column(row, "parentId").is_null() && sameText(column(row, "publicationId"), publicationId)
            && isRootSectionName(textOrEmpty(column(row, "name")))) {
            rows.push_back(&row);
        }
    }
    return rows;
}

// Rows ordered by an integer displayOrder (absent counts 0), ties in table order.
void sortByIntegerOrder(std::vector<const Json*>& rows)
{
    // Each order is read once and kept beside its row, so the sort compares plain numbers instead
    // of looking up the column for each comparison. The rows must not be null, since each one is
    // dereferenced here.
    std::vector<std::pair<long long, const Json*>> keyed;
    keyed.reserve(rows.size());
    for (const Json* row : rows) {
        keyed.emplace_back(rules::integerOf(column(*row, "displayOrder")), row);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = keyed[i].second;
    }
}

// Turns one component into a piece of Markdown chosen by its type. A component without a type
// counts as "text" and reaches the last return, as does a type none of the branches names.
QString containerPart(const Json& component)
{
    const QString type = rules::text(column(component, "type")).value_or(QStringLiteral("text"));
    const QString textContent = cleaned(component, "textContent");
    if (type == u"header" || type == u"textBold" || type == u"boxedText") {
        return QStringLiteral("**") + textContent + QStringLiteral("**");
    }
    if (type == u"textItalic" || type == u"quote") {
        return u'_' + textContent + u'_';
    }
    // Each field that is present gets a line of its own and an empty one leaves no trace. With
    // title "A", no subtitle and text "B" the part is "**A**\nB\n".
    if (type == u"accordion") {
        QString part;
        const QString title = cleaned(component, "title");
        const QString subtitle = cleaned(component, "subtitle");
        if (!title.isEmpty()) {
            part += QStringLiteral("**") + title + QStringLiteral("**\n");
        }
        if (!subtitle.isEmpty()) {
            part += u'_' + subtitle + QStringLiteral("_\n");
        }
        if (!textContent.isEmpty()) {
            part += textContent + u'\n';
        }
        return part;
    }
    if (type == u"triggerEffectAccordion") {
        QString part;
        const QString title = cleaned(component, "title");
        const QString trigger = cleaned(component, "trigger");
        const QString effect = cleaned(component, "effect");
        if (!title.isEmpty()) {
            part += QStringLiteral("**") + title + QStringLiteral("**\n");
        }
        // The label is added together with its field, so a missing trigger or effect does not
        // leave a bare label behind.
        if (!trigger.isEmpty()) {
            part += QStringLiteral("**Trigger:** ") + trigger + u'\n';
        }
        if (!effect.isEmpty()) {
            part += QStringLiteral("**Effect:** ") + effect + u'\n';
        }
        return part;
    }
    // A bullets component whose whole text is "-" has no content, so it gives an empty part
    // instead of a lone dash.
    if (type == u"bullets") {
        return textContent == u"-" ? QString() : textContent;
    }
    // These two types give no rule text. The search index skips the same two, and the lists have
    // to change together.
    if (type == u"loreAccordion" || type == u"image") {
        return {};
    }
    return textContent + u'\n';
}

} // namespace

// Returns the remembered id if there is one, without looking at m_data again. Otherwise it
// searches the publication table of m_data and remembers what it finds. A failed search is not
// remembered, so the next call tries again.
std::optional<QString> StratagemService::resolveCoreRulesPublicationId()
{
    if (m_coreRulesPublicationId) {
        return m_coreRulesPublicationId;
    }
    if (!m_data) {
        return std::nullopt;
    }
    const Json& publications = table(*m_data, "publication");
    const Json* found = nullptr;
    for (const Json& row : publications) {
        if (isTrue(column(row, "isCoreRules"))) {
            found = &row;
            break;
        }
    }
    // The name is consulted only when no row carries the isCoreRules flag, so a flagged
    // publication wins even if another one is called "Core Rules".
    if (!found) {
        for (const Json& row : publications) {
            if (sameText(column(row, "name"), "Core Rules")) {
                found = &row;
                break;
            }
        }
    }
    if (!found) {
        kRulesLog.warning(kPrefix + QStringLiteral("Could not resolve core rules publication ID"));
        return std::nullopt;
    }
    m_coreRulesPublicationId = rules::text(column(*found, "id"));
    return m_coreRulesPublicationId;
}

// Without an id this lists the top-level sections, with an id the direct children of that section
// and nothing deeper. An exception or an unresolved publication gives an empty list, which a
// caller cannot tell from a section without children.
QCoro::Task<QList<RuleSection>> StratagemService::getCoreRuleSections(std::optional<QString> sectionId)
{
    try {
        // This shared handle must live until the coroutine ends, because the collected rows are
        // pointers into the document.
        const auto doc = co_await loadedData();
        std::vector<const Json*> rows;
        if (!sectionId) {
            const auto publicationId = resolveCoreRulesPublicationId();
            if (!publicationId) {
                co_return {};
            }
            rows = topLevelSections(*doc, publicationId->toStdString());
        } else {
            const std::string parent = sectionId->toStdString();
            for (const Json& row : table(*doc, "rule_section")) {
                if (sameText(column(row, "parentId"), parent)) {
                    rows.push_back(&row);
                }
            }
        }
        QList<RuleSection> sections;
        for (const Json* row : rows) {
            sections.append({textOrEmpty(column(*row, "id")), cleaned(*row, "name"),
                             int(rules::integerOf(column(*row, "displayOrder")))});
        }
        // The sort is stable, so sections with the same displayOrder stay in table order.
        std::stable_sort(sections.begin(), sections.end(),
                         [](const RuleSection& a, const RuleSection& b) {
                             return a.displayOrder < b.displayOrder;
                         });
        co_return sections;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading core rule sections: "), e);
        co_return {};
    }
}

// Collects the containers of one section, orders them, and builds the text of each from its own
// components in their order. The id is taken by value because the coroutine can suspend at
// co_await, after which a reference to the caller's string might no longer be valid.
QCoro::Task<QList<RuleContainer>> StratagemService::getSectionContainers(QString sectionId)
{
    try {
        const auto doc = co_await loadedData();
        const std::string section = sectionId.toStdString();
        std::vector<const Json*> containers;
        for (const Json& row : table(*doc, "rule_container")) {
            if (sameText(column(row, "ruleSectionId"), section)) {
                containers.push_back(&row);
            }
        }
        sortByIntegerOrder(containers);

        const Json& components = table(*doc, "rule_container_component");
        QList<RuleContainer> result;
        for (const Json* container : containers) {
            const auto id = stdText(column(*container, "id"));
            const QString title = cleaned(*container, "title");
            if (isHiddenContainerType(*container)) {
                continue;
            }
            std::vector<const Json*> own;
            // A container without a usable id cannot own components, but it goes on and can still
            // be shown by its title.
            if (id) {
                for (const Json& component : components) {
                    if (sameText(column(component, "ruleContainerId"), *id)) {
                        own.push_back(&component);
                    }
                }
            }
            sortByIntegerOrder(own);
            QStringList parts;
            for (const Json* component : own) {
                parts.append(containerPart(*component));
            }
            const QString text = rules::joinRuleParts(parts);
            // A title alone or a text alone is enough to keep a container. Only one with neither
            // is dropped.
            if (title.isEmpty() && text.isEmpty()) {
                continue;
            }
            result.append({textOrEmpty(column(*container, "id")), title, text});
        }
        co_return result;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error loading section containers: "), e);
        co_return {};
    }
}

// Builds one entry for each titled, visible container in a section reachable from the top-level
// sections. It first indexes sections and components by id, then walks the tree down to learn
// which sections count, and last goes through the containers in table order.
QCoro::Task<QList<CoreRuleSearchEntry>> StratagemService::getCoreRulesSearchIndex()
{
    try {
        const auto doc = co_await loadedData();
        const Json& sections = table(*doc, "rule_section");
        std::unordered_map<std::string, const Json*> sectionById;
        std::unordered_map<std::string, std::vector<const Json*>> childrenOf;
        // One pass fills both maps. When two rows share an id, sectionById keeps the later one,
        // while childrenOf keeps both under their parents.
        for (const Json& row : sections) {
            if (auto id = stdText(column(row, "id"))) {
                sectionById[*id] = &row;
            }
            if (auto parent = stdText(column(row, "parentId"))) {
                childrenOf[*parent].push_back(&row);
            }
        }
        const auto publicationId = resolveCoreRulesPublicationId();
        if (!publicationId) {
            co_return {};
        }

        // Every section at any depth below the top-level ones; a loop ends the walk.
        std::unordered_set<std::string> searchable;
        // An explicit stack replaces recursion, so a deep tree does not use up the call stack.
        // Rows are pushed in reverse so that the first is popped first: roots A and B go in as B,
        // A and come out as A, B.
        std::vector<const Json*> pending;
        const auto roots = topLevelSections(*doc, publicationId->toStdString());
        for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
            pending.push_back(*it);
        }
        while (!pending.empty()) {
            const Json* section = pending.back();
            pending.pop_back();
            const auto id = stdText(column(*section, "id"));
            // The insert both marks the section and tells whether it was reached before, which is
            // what stops a cycle of parents. A section without an id is skipped, and nothing can
            // be reached through it.
            if (!id || !searchable.insert(*id).second) {
                continue;
            }
            const auto children = childrenOf.find(*id);
            if (children != childrenOf.end()) {
                for (auto it = children->second.rbegin(); it != children->second.rend(); ++it) {
                    pending.push_back(*it);
                }
            }
        }

        // Climbs from a section to the ancestor that has no parent and returns its cleaned name.
        // If C lies under B and B under A, a container in C gets the name of A. The result is
        // empty when a parent id is not in the table or the chain comes back to a section already
        // passed.
        const auto rootCategory = [&sectionById](const std::string& sectionId) -> QString {
            std::unordered_set<std::string> seen;
            auto it = sectionById.find(sectionId);
            while (it != sectionById.end()) {
                const auto parent = stdText(column(*it->second, "parentId"));
                if (!parent) {
                    return cleaned(*it->second, "name");
                }
                if (!seen.insert(it->first).second) {
                    return {};
                }
                it = sectionById.find(*parent);
            }
            return {};
        };

        // Grouping the components by owner once spares a scan of the whole component table for
        // each container.
        std::unordered_map<std::string, std::vector<const Json*>> componentsOf;
        for (const Json& component : table(*doc, "rule_container_component")) {
            if (auto owner = stdText(column(component, "ruleContainerId"))) {
                componentsOf[*owner].push_back(&component);
            }
        }

        QList<CoreRuleSearchEntry> entries;
        for (const Json& container : table(*doc, "rule_container")) {
            const auto sectionId = stdText(column(container, "ruleSectionId"));
            if (!sectionId || !searchable.count(*sectionId) || isHiddenContainerType(container)) {
                continue;
            }
            const QString title = cleaned(container, "title");
            // An untitled container is left out here even if it has text, although
            // getSectionContainers() would show it.
            if (title.isEmpty()) {
                continue;
            }
            const std::string id = stdText(column(container, "id")).value_or(std::string());
            QStringList words;
            const auto own = componentsOf.find(id);
            if (own != componentsOf.end()) {
                for (const Json* component : own->second) {
                    const Json& type = column(*component, "type");
                    if (sameText(type, "loreAccordion") || sameText(type, "image")) {
                        continue;
                    }
                    const QString part = textOrEmpty(column(*component, "title")) + u' '
                        + textOrEmpty(column(*component, "textContent"));
                    // The joining space is there even when both fields are empty, so the part has
                    // to be trimmed before the test. Without that, blank strings would pile up in
                    // the search text.
                    if (!part.trimmed().isEmpty()) {
                        words.append(part);
                    }
                }
            }
            const auto section = sectionById.find(*sectionId);
            CoreRuleSearchEntry entry;
            entry.title = title;
            // The search text is stored in lower case, so a query has to be lower-cased before it
            // is compared. The entry's own title keeps its case for display.
            entry.searchText = (title + u' ' + words.join(u' ')).toLower();
            entry.sectionId = QString::fromStdString(*sectionId);
            entry.sectionName = section != sectionById.end() ? cleaned(*section->second, "name") : QString();
            entry.rootCategory = rootCategory(*sectionId);
            entries.append(std::move(entry));
        }
        kRulesLog.debug(kPrefix + QStringLiteral("Built core rules search index: %1 entries")
                                      .arg(entries.size()));
        co_return entries;
    } catch (const std::exception& e) {
        rules::logQueryFailure(kPrefix + QStringLiteral("Error building core rules search index: "), e);
        co_return {};
    }
}

} // namespace varnhold
