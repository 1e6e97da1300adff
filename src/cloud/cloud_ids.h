#pragma once

#include <QString>

namespace varnhold {

// Ids that arrive in answers end up in file names and paths: only the app's
// own shapes pass.

// "<1-13>-<2>-<2>" lower-case letters and digits, the shape rosters are given.
bool isRosterIdShape(const QString& id);
// 1 to 64 of A-Z, a-z, 0-9, "-" and "_".
bool isShareIdShape(const QString& id);
// The last path segment of a share link when it has the share-id shape, else empty.
QString shareIdOfLink(const QString& link);

} // namespace varnhold
