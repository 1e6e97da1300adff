// The folders file and the three-way folder merge: up to three JSON documents separated
// by NUL bytes are read as base, ours and theirs, merged, fingerprinted and written back.
#include "fuzz_support.h"
#include "core/json.h"
#include "engine/folder.h"
#include "engine/folder_merge.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace varnhold;

namespace {

QList<FolderPtr> readFolders(const QByteArray& part)
{
    const Json json = Json::parse(part.constBegin(), part.constEnd(), nullptr, false);
    if (json.is_discarded()) {
        return {};
    }
    try {
        return foldersFromJson(json);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = bytes.split('\0');
    const QList<FolderPtr> base = readFolders(parts.value(0));
    const QList<FolderPtr> ours = parts.size() > 1 ? readFolders(parts.value(1)) : base;
    const QList<FolderPtr> theirs = parts.size() > 2 ? readFolders(parts.value(2)) : ours;

    // What is written must read back as the same folders.
    const Json written = foldersToJson(base, true);
    const QList<FolderPtr> reread = foldersFromJson(Json::parse(written.dump()));
    if (foldersToJson(reread, true) != written) {
        std::fprintf(stderr, "folders change on a round trip through the folders file\n");
        std::abort();
    }

    const FolderMergeResult merged = mergeFolders(base, ours, theirs);
    (void)foldersFingerprint(merged.folders);
    (void)foldersToJson(merged.folders, true).dump();
    return 0;
}
