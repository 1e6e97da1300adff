#pragma once

#include "gamedata/army_list.h"

#include <QByteArray>
#include <QByteArrayView>

namespace varnhold {

// The one reader and writer of the roster XML format.
class ArmyListParser {
public:
    static QString generateXml(const ArmyList& list);
    static QByteArray generateXmlUtf8(const ArmyList& list);

    // Throws XmlError on bad XML or no root, and on a selection number that is not an integer.
    static ArmyListPtr parseArmyList(const QString& text);
    static ArmyListPtr parseArmyList(const QByteArray& utf8);

    // Throws XmlError on bad XML or when there is no top-level roster element.
    static ArmyListMetadata parseMetadataOnly(const QString& text);
    static ArmyListMetadata parseMetadataOnly(const QByteArray& utf8);
};

} // namespace varnhold
