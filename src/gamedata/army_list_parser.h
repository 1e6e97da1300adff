#pragma once

#include "gamedata/army_list.h"

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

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

    // How a summary is made: the way the roster listing makes it from the stored
    // attributes (what parseMetadataOnly gives), or the way a fully read roster
    // gives it (ArmyListMetadata::fromArmyList of parseArmyList).
    enum class SummaryForm { Stored, FromTree };

    // The same summary for a well-formed roster, read from the device only as far
    // as it needs: the root's attributes and, when they do not hold it all, the
    // head of the first force; the rest of the tree is never read. A stored
    // summary whose attributes name no detachment reads a seekable device whole,
    // as parseMetadataOnly does. Throws XmlError on bad XML within what it reads
    // and FormatError as parseMetadataOnly does.
    static ArmyListMetadata readSummary(QIODevice& device, SummaryForm form);
    // The same from a document already in memory.
    static ArmyListMetadata readSummary(const QByteArray& utf8, SummaryForm form);
};

} // namespace varnhold
