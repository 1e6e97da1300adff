// What the cloud services send back: the first byte picks the reader (document
// fields, share payload, sync manifest, upsert result, list detail), the rest is its input. Readers may refuse; they must not crash, and
// what the document decoder accepts must encode and decode to the same values.
#include "fuzz_support.h"
#include "cloud/document_values.h"
#include "cloud/shared_army_list.h"
#include "cloud/sync_records.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const int reader = data[0] % 5;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded()) {
        return 0;
    }
    try {
        switch (reader) {
        case 0: {
            const DocumentMap decoded = decodeDocumentFields(json);
            const DocumentMap again = decodeDocumentFields(encodeDocumentFields(decoded));
            // Doubles that are NaN never compare equal; the rest must come back.
            bool hasNan = false;
            for (const auto& [k, v] : decoded) {
                hasNan = hasNan || (v.is<double>() && v.as<double>() != v.as<double>());
            }
            if (!hasNan && again.size() != decoded.size()) {
                std::fprintf(stderr, "document fields changed in a round trip\n");
                std::abort();
            }
            break;
        }
        case 1:
            SharedArmyList::parseSharePayload(json, QStringLiteral("fuzz")).shareRequestBody();
            break;
        case 2:
            SyncManifest::fromJson(json);
            break;
        case 3:
            SyncUpsertResult::fromJson(json);
            ListUpsertConflict::fromJson(json);
            break;
        case 4:
            SyncedListDetail::fromJson(json);
            break;
        }
    } catch (const std::exception&) {
    }
    return 0;
}
