// What a roster's content tells of the changes a server version holds: any
// text reads to facts or to nothing, the stored form gives the same facts
// back, and a version compared with itself never lacks a change.
#include "fuzz_support.h"
#include "cloud/internal/content_changes.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

using namespace varnhold::sync;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto facts = contentFacts(bytes);
    if (!facts) {
        return 0;
    }
    const auto back = factsFromJson(varnhold::Json::parse(factsToJson(*facts).dump()));
    if (!back || *back != *facts) {
        std::fprintf(stderr, "facts change in their stored form\n");
        std::abort();
    }
    // Every fact made here from nothing: the same version on the server holds them all.
    EarlierValues earlier;
    noteChanges(earlier, ContentFacts(), *facts);
    const auto again = earlierFromJson(varnhold::Json::parse(earlierToJson(earlier).dump()));
    if (!again || *again != earlier) {
        std::fprintf(stderr, "earlier values change in their stored form\n");
        std::abort();
    }
    if (editsOnServer(earlier, *facts, *facts).verdict == EditsOnServer::Missing) {
        std::fprintf(stderr, "a version lacks changes it holds\n");
        std::abort();
    }
    return 0;
}
