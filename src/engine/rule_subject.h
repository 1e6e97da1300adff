#pragma once

#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"

namespace varnhold {

// What a condition is judged for: a roster selection, or a game-data item
// (an entry or group before it is selected, or another item in the hidden test).
struct Subject {
    enum class Kind { Selection, Entry, Group, Other };
    Kind kind = Kind::Other;
    const Selection* selection = nullptr;
    QString id;

    static Subject of(const Selection& s) { return {Kind::Selection, &s, s.id}; }
    static Subject of(const SelectionEntry& e) { return {Kind::Entry, nullptr, e.id}; }
    static Subject of(const SelectionEntryGroup& g) { return {Kind::Group, nullptr, g.id}; }
    static Subject other(const QString& id = {}) { return {Kind::Other, nullptr, id}; }
    bool isSelection() const { return selection != nullptr; }
};

struct EvalOptions {
    bool countLastIdSectionOnly = false;
    bool isGroupConstraint = false;
    bool modelsOnly = false;
};

} // namespace varnhold
