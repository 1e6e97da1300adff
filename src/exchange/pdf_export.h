#pragma once

// The printable roster: one bordered box per top-level selection on A4 pages,
// in the shipped Roboto fonts.

#include "gamedata/army_list.h"

#include <QByteArray>

namespace varnhold {

// `pricing` prices the points texts (the editor's current roster); the roster when null.
// Throws std::runtime_error when the fonts cannot be loaded or nothing is rendered.
QByteArray renderRosterPdf(const ArmyList& roster, const ArmyList* pricing = nullptr);

} // namespace varnhold
