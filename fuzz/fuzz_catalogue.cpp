// Catalogue and game-system reader over arbitrary bytes: any input either reads or
// throws the reader's own errors; nothing else may happen.
#include "fuzz_support.h"
#include "gamedata/catalogue_parser.h"
#include "gamedata/game_system_parser.h"
#include "gamedata/xml_errors.h"

#include <QByteArray>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)CatalogueParser::parseCatalogue(bytes);
    } catch (const XmlError&) {
    } catch (const FormatError&) {
    }
    // The search by id: the id alone, and the catalogue read from the same parse.
    for (const bool wanted : {false, true}) {
        try {
            (void)CatalogueParser::lookUpCatalogue(bytes, [&](const std::optional<QString>&) { return wanted; });
        } catch (const XmlError&) {
        }
    }
    try {
        (void)CatalogueParser::summarizeCatalogue(bytes);
    } catch (const XmlError&) {
    }
    try {
        (void)GameSystemParser::parseGameSystem(bytes);
    } catch (const XmlError&) {
    } catch (const FormatError&) {
    }
    return 0;
}
