// Roster reader with write-back: whatever reads must write back into XML that reads
// again, and the second write must equal the first.
#include "fuzz_support.h"
#include "gamedata/army_list.h"
#include "gamedata/army_list_parser.h"
#include "gamedata/xml_errors.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace varnhold;

namespace {

// A summary as text, or how reading it failed.
template <typename Read>
std::string summaryOrFailure(Read read)
{
    try {
        return read().toJson().dump();
    } catch (const XmlError&) {
        return "XmlError";
    } catch (const FormatError&) {
        return "FormatError";
    }
}

// The summary of the bytes in memory is the one streamed from a device.
void checkSummariesAgree(const QByteArray& bytes)
{
    for (const auto form : {ArmyListParser::SummaryForm::Stored, ArmyListParser::SummaryForm::FromTree}) {
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        const std::string streamed = summaryOrFailure([&] { return ArmyListParser::readSummary(device, form); });
        const std::string inMemory = summaryOrFailure([&] { return ArmyListParser::readSummary(bytes, form); });
        if (streamed != inMemory) {
            std::fprintf(stderr, "summary in memory differs from the streamed one:\n%s\n%s\n", inMemory.c_str(),
                         streamed.c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)ArmyListParser::parseMetadataOnly(bytes);
    } catch (const XmlError&) {
    } catch (const FormatError&) {
    }
    checkSummariesAgree(bytes);

    ArmyListPtr list;
    try {
        list = ArmyListParser::parseArmyList(bytes);
    } catch (const XmlError&) {
        return 0;
    } catch (const FormatError&) {
        return 0;
    }
    if (!list) {
        return 0;
    }
    const QByteArray first = ArmyListParser::generateXmlUtf8(*list);
    ArmyListPtr again;
    try {
        again = ArmyListParser::parseArmyList(first);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "written roster does not read back: %s\n", e.what());
        std::abort();
    }
    if (!again || ArmyListParser::generateXmlUtf8(*again) != first) {
        std::fprintf(stderr, "written roster changes on a second round trip\n");
        std::abort();
    }
    return 0;
}
