#pragma once

#include "gamedata/game_system.h"

#include <QByteArrayView>

namespace varnhold {

class GameSystemParser {
public:
    // Throws FormatError when the text does not start with <gameSystem>, XmlError on bad XML.
    static GameSystem parseGameSystem(const QString& text);
    static GameSystem parseGameSystem(const QByteArray& utf8);

    static QList<ForceEntry> parseForceEntries(const pugi::xml_node& root);
    static QList<CategoryLink> _parseCategoryLinks(const pugi::xml_node& element);
    // Trims the text and drops a leading XML declaration.
    static QByteArrayView _preprocessXmlString(QByteArrayView utf8);
};

} // namespace varnhold
