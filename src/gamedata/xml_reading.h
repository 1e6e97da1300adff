#pragma once

// Internal helpers of the readers: name matching, wrapped lists, documents.

#include "gamedata/common_models_parser.h"
#include "gamedata/xml_errors.h"

#include <QByteArrayView>

#include <pugixml.hpp>

#include <cstring>

namespace varnhold {

// The shared rule and profile forms leave out modifier groups and modified flags.
Rule readSharedRule(const pugi::xml_node& element);
Profile readSharedProfile(const pugi::xml_node& element);

namespace xml {

// Text nodes are kept even when they are only white space: element text is
// taken over exactly as written.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

inline bool isName(const char* name, const char* wanted)
{
    return std::strcmp(name, wanted) == 0;
}

// A string of the document's bytes (shared with equal ones inside an InternScope).
QString string(const char* utf8, size_t length);

// Every direct child of the wrapper named element, read in document order.
template <typename T, typename Read>
void appendWrapped(QList<T>& out, const pugi::xml_node& wrapper, const char* element, Read read)
{
    for (pugi::xml_node c = wrapper.first_child(); c; c = c.next_sibling()) {
        if (isName(c.name(), element)) {
            out.append(read(c));
        }
    }
}

// Every direct child named wrapper of the parent, and inside each every element.
template <typename T, typename Read>
QList<T> readList(const pugi::xml_node& parent, const char* wrapper, const char* element,
                  Read read)
{
    QList<T> out;
    for (pugi::xml_node w = parent.first_child(); w; w = w.next_sibling()) {
        if (isName(w.name(), wrapper)) {
            appendWrapped(out, w, element, read);
        }
    }
    return out;
}

// Parses UTF-8 text; throws XmlError when it is not well-formed or has no root.
pugi::xml_document loadDocument(QByteArrayView utf8);

} // namespace xml
} // namespace varnhold
