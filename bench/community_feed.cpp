// The feed's list model taking ten pages of 30 posts as they come off the
// wire (decode, records, rows appended, each new row read once as a view
// would), beside its floor: the bare JSON decode of the same ten pages.

#include "bench_support.h"

#include "core/json.h"
#include "social/social_records.h"
#include "ui/social/post_list_model.h"

#include <QByteArray>
#include <QList>

using namespace varnhold;

namespace {

// Together they give the 300 posts that the row check and the items-per-second figures count on.
constexpr int kPages = 10;
constexpr int kPageSize = 30;

// Ten pages as the backend sends them: posts with every field filled.
const QList<QByteArray>& pages()
{
    // Made once and kept for the whole program, so the returned reference stays valid and building
    // the text is not part of either benchmark's time.
    static const QList<QByteArray> texts = [] {
        QList<QByteArray> list;
        // Runs on across pages: the first page holds 1 to 30, the last 271 to 300, so no two posts
        // share an id.
        int id = 1;
        for (int p = 0; p < kPages; ++p) {
            Json items = Json::array();
            for (int i = 0; i < kPageSize; ++i, ++id) {
                // Some fields repeat on purpose of the arithmetic: with id % 17 there are 17
                // authors, and post 18 has the same one as post 1. Every third post is liked.
                items.push_back({{"postId", id},
                                 {"shareId", "share-" + std::to_string(id)},
                                 {"localId", "local-" + std::to_string(id)},
                                 {"caption", "Took this to the club night and went three and oh. Happy with it."},
                                 {"postedAt", "2025-05-01T12:00:00Z"},
                                 {"isPinned", false},
                                 {"userId", "user-" + std::to_string(id % 17)},
                                 {"username", "player_" + std::to_string(id % 17)},
                                 {"displayName", "Player Number " + std::to_string(id % 17)},
                                 {"listName", "Waaagh Horde " + std::to_string(id)},
                                 {"gameSystem", "Warhammer 40,000 10th Edition"},
                                 {"catalogue", "Xenos - Orks"},
                                 {"points", 1995},
                                 {"detachment", "War Horde"},
                                 {"totalLikes", id % 40},
                                 {"totalFollowers", id % 90},
                                 {"commentCount", id % 12},
                                 {"likedByMe", id % 3 == 0}});
            }
            // The offset is the number of posts on earlier pages: 90 for p = 3.
            const Json page = {{"items", items}, {"limit", kPageSize}, {"offset", p * kPageSize}, {"sort", "new"}};
            // Stored as text, so that parsing is left to the timed loops.
            list.append(QByteArray::fromStdString(page.dump()));
        }
        return list;
    }();
    return texts;
}

void BM_FeedModel_TenPages(benchmark::State& state)
{
    const auto& texts = pages();
    for (auto _ : state) {
        // A new model for each iteration, so the pages are always appended to an empty list.
        PostListModel model;
        qint64 seen = 0;
        // Connected before the first append so that no row is missed. Model and receiver live in
        // one thread, so the slot runs inside append() and its reads count towards the time.
        // `last` is inclusive.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [&](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 seen += model.data(model.index(row), PostListModel::PostIdRole).toLongLong();
                             }
                         });
        for (const QByteArray& text : texts) {
            const Json json = Json::parse(text.constData(), text.constData() + text.size());
            model.append(PostFeedResponse::fromJson(json).items);
        }
        // The sum of the ids, 45,150 for 1 to 300, is handed over so that the reads cannot be
        // optimised away.
        benchmark::DoNotOptimize(seen);
        if (model.rowCount() != kPages * kPageSize) {
            state.SkipWithError("not every post arrived");
        }
    }
    // Both benchmarks count posts, so their rates can be compared directly.
    state.SetItemsProcessed(state.iterations() * kPages * kPageSize);
}

void BM_Floor_DecodeTenPages(benchmark::State& state)
{
    const auto& texts = pages();
    for (auto _ : state) {
        std::size_t items = 0;
        for (const QByteArray& text : texts) {
            const Json json = Json::parse(text.constData(), text.constData() + text.size());
            // Only the length of the array is read; no post is turned into a record, which leaves
            // that work to the model's side of the comparison.
            items += json["items"].size();
        }
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPageSize);
}

} // namespace

BENCHMARK(BM_FeedModel_TenPages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_DecodeTenPages)->Unit(benchmark::kMicrosecond);

VARNHOLD_BENCHMARK_MAIN();
