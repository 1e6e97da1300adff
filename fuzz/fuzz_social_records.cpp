// What the social backend sends back: the first byte picks the record reader,
// the rest is its JSON. Readers may refuse with SocialRecordError; they must
// not crash or throw anything else.
#include "fuzz_support.h"
#include "social/social_records.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a selector byte there is nothing to choose by; going on would read data[0] out of
    // bounds and wrap size - 1 round.
    if (size < 1) {
        return 0;
    }
    // The remainder spreads all byte values over the nine choices: 10 gives 1, 17 gives 8.
    const int reader = data[0] % 9;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // The final false makes malformed text come back as a discarded value instead of an exception,
    // which matters because this call stands outside the try. A lone selector byte leaves empty
    // text and ends here too.
    const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded()) {
        return 0;
    }
    try {
        switch (reader) {
        case 0:
            PostFeedResponse::fromJson(json);
            break;
        case 1:
            ProfileMetadata::fromJson(json);
            break;
        case 2:
            NotificationsResponse::fromJson(json);
            break;
        case 3:
            CommentsListResponse::fromJson(json);
            break;
        case 4:
            FollowListResponse::fromJson(json);
            break;
        case 5:
            UserSearchResponse::fromJson(json);
            break;
        case 6:
            // These two share a selector, so a refusal by the first skips the second for that
            // input.
            CheckUsernameResponse::fromJson(json);
            PublishProfileResponse::fromJson(json);
            break;
        case 7:
            LikeResponse::fromJson(json);
            FollowResponse::fromJson(json);
            break;
        default:
            // Reached only by 8; it takes the raw text, which has still had to parse as JSON.
            detectSiteType(QString::fromUtf8(bytes));
            break;
        }
    } catch (const SocialRecordError&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected failure: %s\n", e.what());
        std::abort();
    }
    return 0;
}
