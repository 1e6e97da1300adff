/*
 * Defines plain value records that own their nested records, so copying one copies its whole
 * subtree in meaning. References to other records are kept as id text and looked up only when
 * needed, as resolveProfiles does for info links. An OptList member can be absent, which is a
 * different state from present and empty. The copyWith methods return a changed copy and leave the
 * source alone, and the fromXml functions make a record from an XML node.
 */
#pragma once

// Entries, groups, links and info groups of the game data, and the catalogue root.

#include "gamedata/army_list.h"
#include "gamedata/common_models.h"

namespace varnhold {

// A tree of profiles: groups nest through infoGroups. When an entry owns the group, its profiles
// are collected depth first, each group's own before those of the groups inside it.
class InfoGroup {
public:
    QString id;
    QString name;
    bool hidden = false;
    QList<Profile> profiles;
    OptList<InfoGroup> infoGroups;
    OptList<Modifier> modifiers;

    static InfoGroup fromXml(const pugi::xml_node& element);
};

// Declared ahead because EntryLink names SelectionEntryGroup before its definition, and the engine
// is used here only by reference. Code that calls the engine must include its own header.
class IRosterEngine;
class SelectionEntry;
class SelectionEntryGroup;

// Names its target by the text in targetId and holds no pointer to it, so a copied link neither
// owns the target nor keeps it alive.
class EntryLink {
public:
    QString id;
    QString name;
    bool hidden = false;
    bool collective = false;
    bool import = false;
    QString targetId;
    QString type;
    OptList<CategoryLink> categoryLinks;
    QList<Modifier> modifiers;
    QList<ModifierGroup> modifierGroups;
    OptList<Constraint> constraints;
    std::optional<Cost> cost;
    qint64 number = 0;
    OptList<EntryLink> entryLinks;
    OptList<Cost> costs;
    OptList<Profile> profiles;
    OptList<SelectionEntryGroup> selectionEntryGroups;

    // A member without a value means "keep the old one". Members that are already optional in the
    // record keep their type here, so no value cannot also mean "make it absent". Designated
    // initializers must follow the declaration order, so moving a member can break callers.
    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<bool> hidden{};
        std::optional<bool> collective{};
        std::optional<bool> import{};
        std::optional<QString> targetId{};
        std::optional<QString> type{};
        OptList<CategoryLink> categoryLinks{};
        std::optional<QList<Modifier>> modifiers{};
        std::optional<QList<ModifierGroup>> modifierGroups{};
        OptList<Constraint> constraints{};
        std::optional<Cost> cost{};
        std::optional<qint64> number{};
        OptList<EntryLink> entryLinks{};
        OptList<Cost> costs{};
        OptList<Profile> profiles{};
        OptList<SelectionEntryGroup> selectionEntryGroups{};
    };
    EntryLink copyWith(const Changes& changes) const;
    EntryLink copyWith() const;

    static EntryLink fromXml(const pugi::xml_node& element);
};

// The record that resolveProfiles works on: infoLinks, infoGroups, profiles and rules are its
// input, and the result carries the merged lists in profiles and rules.
class SelectionEntry {
public:
    QString id;
    QString name;
    bool hidden = false;
    QString type;
    OptList<CategoryLink> categoryLinks;
    OptList<SelectionEntry> selectionEntries;
    OptList<SelectionEntryGroup> selectionEntryGroups;
    OptList<Cost> costs;
    std::optional<QString> publicationId;
    std::optional<QString> page;
    // Each link's type text picks the pool searched for its targetId: "profile", "rule" or
    // "infoGroup". Resolving ignores a link of another type.
    OptList<InfoLink> infoLinks;
    OptList<InfoGroup> infoGroups;
    OptList<Profile> profiles;
    OptList<EntryLink> entryLinks;
    OptList<Constraint> constraints;
    OptList<Rule> rules;
    OptList<Modifier> modifiers;
    QList<ModifierGroup> modifierGroups;
    QString entryLinkid;

    // Mirrors the fields above. A field added to the record must be added here and to the copy
    // list in the source file before copyWith can change it.
    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<bool> hidden{};
        std::optional<QString> type{};
        OptList<CategoryLink> categoryLinks{};
        OptList<SelectionEntry> selectionEntries{};
        OptList<SelectionEntryGroup> selectionEntryGroups{};
        OptList<Cost> costs{};
        std::optional<QString> publicationId{};
        std::optional<QString> page{};
        OptList<InfoLink> infoLinks{};
        OptList<InfoGroup> infoGroups{};
        OptList<Profile> profiles{};
        OptList<EntryLink> entryLinks{};
        OptList<Constraint> constraints{};
        OptList<Rule> rules{};
        OptList<Modifier> modifiers{};
        std::optional<QList<ModifierGroup>> modifierGroups{};
        std::optional<QString> entryLinkid{};
    };
    SelectionEntry copyWith(const Changes& changes) const;
    SelectionEntry copyWith() const;

    // A copy in which every profile and rule the selection should show is present
    // by value; child entries are resolved the same way. Asks the roster engine
    // what is hidden and how modifier groups flatten.
    SelectionEntry resolveProfiles(IRosterEngine& engine, const QList<Profile>& sharedProfiles,
                                   const OptList<SelectionEntry>& sharedSelectionEntries,
                                   const OptList<InfoGroup>& sharedInfoGroups,
                                   const OptList<Rule>& sharedRules) const;

    static SelectionEntry fromXml(const pugi::xml_node& element);
};

// Holds entries and further groups, but no profiles or rules of its own, so resolving a group
// means resolving the entries beneath it.
class SelectionEntryGroup {
public:
    QString id;
    QString name;
    bool hidden = false;
    // A plain list, unlike the optional one in SelectionEntry, so a group cannot tell "no entries
    // given" from "an empty list".
    QList<SelectionEntry> selectionEntries;
    OptList<SelectionEntryGroup> selectionEntryGroups;
    OptList<Constraint> constraints;
    OptList<EntryLink> entryLinks;
    // Absent when no default is set. It is an id, not a pointer, so it stays meaningful in copies
    // whose entries have been rebuilt.
    std::optional<QString> defaultSelectionEntryId;
    OptList<Modifier> modifiers;
    QList<ModifierGroup> modifierGroups;
    OptList<CategoryLink> categoryLinks;

    // Here selectionEntries is wrapped in an optional because the group's own list is plain; an
    // empty list given here clears the entries.
    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<bool> hidden{};
        std::optional<QList<SelectionEntry>> selectionEntries{};
        OptList<SelectionEntryGroup> selectionEntryGroups{};
        OptList<Constraint> constraints{};
        OptList<EntryLink> entryLinks{};
        std::optional<QString> defaultSelectionEntryId{};
        OptList<Modifier> modifiers{};
        std::optional<QList<ModifierGroup>> modifierGroups{};
        OptList<CategoryLink> categoryLinks{};
    };
    SelectionEntryGroup copyWith(const Changes& changes) const;
    SelectionEntryGroup copyWith() const;

    // Passes the engine and pools down unchanged. The engine is taken by non-const reference, so
    // it must outlive the call, but the result keeps no reference to it.
    SelectionEntryGroup resolveProfiles(IRosterEngine& engine, const QList<Profile>& sharedProfiles,
                                        const OptList<SelectionEntry>& sharedSelectionEntries,
                                        const OptList<InfoGroup>& sharedInfoGroups,
                                        const OptList<Rule>& sharedRules) const;

    static SelectionEntryGroup fromXml(const pugi::xml_node& element);
};

// Like the other links, it refers to its target only by id text.
class CatalogueLink {
public:
    QString id;
    QString name;
    QString targetId;
    QString type;
    bool importRootEntries = false;
};

// The root record, with the shared lists beside the entry links. Links hold ids, so a record
// removed from a shared list leaves any link to it without a target.
class Catalogue {
public:
    QString id;
    QString name;
    QString type;
    QList<EntryLink> entryLinks;
    QList<CatalogueLink> catalogueLinks;
    QList<SelectionEntry> sharedSelectionEntries;
    OptList<SelectionEntryGroup> sharedSelectionEntryGroups;
    OptList<InfoGroup> sharedInfoGroups;
    OptList<CategoryEntry> categoryEntries;
    OptList<Rule> sharedRules;
    OptList<Rule> rules;
    // Optional here, while resolveProfiles takes a plain list of profiles, so a caller passing
    // this member has to deal with the absent case first.
    OptList<Profile> sharedProfiles;
};

} // namespace varnhold

// Records hold only Qt and standard containers: they may be moved in memory as bytes.
Q_DECLARE_TYPEINFO(varnhold::InfoGroup, Q_RELOCATABLE_TYPE);
// These lines sit outside the namespace because the macro specializes a Qt template, hence the
// full names. A record given a member that points into itself would no longer qualify, since a
// byte move leaves that pointer aimed at the old place.
Q_DECLARE_TYPEINFO(varnhold::EntryLink, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::SelectionEntry, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::SelectionEntryGroup, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(varnhold::CatalogueLink, Q_RELOCATABLE_TYPE);
