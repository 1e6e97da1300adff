#pragma once

// The roster as the community roster JSON document that outside list tools read.

#include "core/json.h"
#include "gamedata/army_list.h"

#include <QList>
#include <QString>

namespace varnhold {

class SelectionEntryGroup;

inline constexpr char kRosterSchemaNamespace[] = "http://www.battlescribe.net/schema/rosterSchema";

// The integer of an integer literal, else the real of a real literal, else the text.
Json numericForm(const QString& text);

// `groups` are the shared entry groups whose names fill each selection's "group".
Json buildRosterJson(const ArmyList& roster, const QList<SelectionEntryGroup>& groups = {});

// Two blanks per level, as the saved file is written.
QByteArray indentedJson(const Json& document);
QByteArray compactJson(const Json& document);

} // namespace varnhold
