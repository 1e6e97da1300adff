// Reading the game data into the model, beside the bare XML parse of the same
// bytes (the floor), and writing and reading a roster of about 2,000 points.
// BM_FileBesideItsFloor/<file> reads each file of the game data beside its own
// floor: its `ratio` is the table of every file's read over its floor.
//
// Counters: model_kb is the memory the finished model holds; peak_kb is the
// most held during the read (document tree and model together).
//
// Every program runs with the allocator as the app sets it up (bench_support.h);
// BM_AllFilesResidentMemory gives what the read costs the process in resident
// memory, and BM_RosterSaveBesideBareWrite a 2,000-point save beside the bare
// write of its bytes.

#include "gamedata/army_list_parser.h"
#include "gamedata/catalogue_parser.h"
#include "gamedata/internal/common_models_parser.h"
#include "gamedata/internal/xml_reading.h"
#include "gamedata/game_system_parser.h"
#include "engine/internal/roster_store.h"
#include "bench_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>
#include <pugixml.hpp>

using namespace varnhold;

namespace {

QByteArray readFile(const QString& name)
{
    QFile file(QDir(bench::benchDataDir()).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

const QByteArray& gameSystemBytes()
{
    static const QByteArray bytes = readFile(QStringLiteral("Warhammer 40,000.gst"));
    return bytes;
}

const QByteArray& largestCatalogueBytes()
{
    static const QByteArray bytes = readFile(QStringLiteral("Imperium - Space Marines.cat"));
    return bytes;
}

const QList<QByteArray>& allFiles()
{
    static const QList<QByteArray> files = [] {
        QList<QByteArray> out;
        const QStringList names =
            QDir(bench::benchDataDir()).entryList({QStringLiteral("*.cat"), QStringLiteral("*.gst")}, QDir::Files);
        for (const QString& n : names) {
            out.append(readFile(n));
        }
        return out;
    }();
    return files;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

bool haveData(benchmark::State& state, qsizetype bytes)
{
    if (bytes == 0) {
        state.SkipWithError("the wh40k-10e game data is missing (set VARNHOLD_BSDATA)");
        return false;
    }
    return true;
}

// The options the readers parse real game data and rosters with.
constexpr unsigned kReaderOptions = xml::kLeanParseOptions;

void floorParse(benchmark::State& state, const QList<QByteArray>& files, unsigned options)
{
    qsizetype bytes = 0;
    for (const QByteArray& f : files) {
        bytes += f.size();
    }
    if (!haveData(state, bytes)) {
        return;
    }
    for (auto _ : state) {
        // Each document is freed outside the timed part, as each model is below.
        for (const QByteArray& f : files) {
            auto doc = std::make_unique<pugi::xml_document>();
            benchmark::DoNotOptimize(
                doc->load_buffer(f.constData(), size_t(f.size()), options, pugi::encoding_utf8));
            state.PauseTiming();
            doc.reset();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Reads every file into the model; records model and peak memory once.
template <typename Read>
void modelRead(benchmark::State& state, const QList<QByteArray>& files, Read read)
{
    qsizetype bytes = 0;
    for (const QByteArray& f : files) {
        bytes += f.size();
    }
    if (!haveData(state, bytes)) {
        return;
    }
    {
        const size_t before = heapInUse();
        size_t peak = before;
        std::vector<std::shared_ptr<void>> models;
        for (const QByteArray& f : files) {
            pugi::xml_document doc;
            doc.load_buffer(f.constData(), size_t(f.size()), kReaderOptions);
            models.push_back(read(doc.document_element()));
            peak = std::max(peak, heapInUse());
        }
        state.counters["model_kb"] = double(heapInUse() - before) / 1024.0;
        state.counters["peak_kb"] = double(peak - before) / 1024.0;
    }
    for (auto _ : state) {
        for (const QByteArray& f : files) {
            std::shared_ptr<void> model = read(f);
            state.PauseTiming();
            model.reset();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

std::shared_ptr<void> keepCatalogue(const pugi::xml_node& root)
{
    xml::InternScope intern;
    return std::make_shared<Catalogue>(CatalogueParser::fromRoot(root));
}

// Reads a file as the library does; the pugixml root form is used for memory only.
struct CatalogueRead {
    std::shared_ptr<void> operator()(const pugi::xml_node& root) const { return keepCatalogue(root); }
    std::shared_ptr<void> operator()(const QByteArray& bytes) const
    {
        return std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(bytes));
    }
};

struct GameSystemRead {
    std::shared_ptr<void> operator()(const pugi::xml_node& root) const
    {
        xml::InternScope intern;
        return std::make_shared<GameSystem>(GameSystem::fromXml(root, QString()));
    }
    std::shared_ptr<void> operator()(const QByteArray& bytes) const
    {
        return std::make_shared<GameSystem>(GameSystemParser::parseGameSystem(bytes));
    }
};

struct AnyRead {
    std::shared_ptr<void> operator()(const pugi::xml_node& root) const
    {
        if (std::string_view(root.name()) == "gameSystem") {
            return GameSystemRead()(root);
        }
        return CatalogueRead()(root);
    }
    std::shared_ptr<void> operator()(const QByteArray& bytes) const
    {
        return isGameSystem(bytes) ? GameSystemRead()(bytes) : CatalogueRead()(bytes);
    }
    // The root element comes first; scanning the whole file would time the scan.
    static bool isGameSystem(const QByteArray& bytes)
    {
        return QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 512)).contains("<gameSystem");
    }
};

void BM_Floor_GameSystem(benchmark::State& state)
{
    floorParse(state, {gameSystemBytes()}, kReaderOptions);
}
void BM_Model_GameSystem(benchmark::State& state)
{
    modelRead(state, {gameSystemBytes()}, GameSystemRead());
}
void BM_Floor_LargestCatalogue(benchmark::State& state)
{
    floorParse(state, {largestCatalogueBytes()}, kReaderOptions);
}
void BM_FloorDefaultOptions_LargestCatalogue(benchmark::State& state)
{
    floorParse(state, {largestCatalogueBytes()}, pugi::parse_default);
}
void BM_Model_LargestCatalogue(benchmark::State& state)
{
    modelRead(state, {largestCatalogueBytes()}, CatalogueRead());
}
void BM_Floor_AllFiles(benchmark::State& state)
{
    floorParse(state, allFiles(), kReaderOptions);
}
// Every white-space run kept as a text node, as the readers once parsed.
void BM_FloorKeepAllText_AllFiles(benchmark::State& state)
{
    floorParse(state, allFiles(), pugi::parse_default | pugi::parse_ws_pcdata);
}
void BM_Model_AllFiles(benchmark::State& state)
{
    modelRead(state, allFiles(), AnyRead());
}

// The readers' own parse of the bytes, the same compiled code they run: the
// parser is header-only, and a copy inlined here can run faster or slower
// than theirs by several per cent from layout alone.
bool readersParse(pugi::xml_document& doc, const QByteArray& bytes)
{
    return xml::loadLean(doc, bytes, xml::Nesting::GuardedByReaders);
}

// The readers' parse of a file, timed; the tree is freed outside, as the model is below.
bench::InTurns::Clock::duration timedFloor(const QByteArray& f)
{
    using Clock = bench::InTurns::Clock;
    auto doc = std::make_unique<pugi::xml_document>();
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(readersParse(*doc, f));
    return Clock::now() - t0;
}

// The model read of a file, timed; the model is freed outside.
bench::InTurns::Clock::duration timedRead(const QByteArray& f)
{
    using Clock = bench::InTurns::Clock;
    // Which reader is the bench's choice, not the library's: the library knows
    // a file's kind by its extension. Made before the clock starts, as the
    // scan costs a small file's read several per cent.
    const bool gameSystem = AnyRead::isGameSystem(f);
    const auto t0 = Clock::now();
    std::shared_ptr<void> model = gameSystem ? GameSystemRead()(f) : CatalogueRead()(f);
    const auto took = Clock::now() - t0;
    model.reset();
    return took;
}

// The model read and the floor taken in turns, file by file; `ratio` is the
// model's time over the floor's. The order alternates from file to file and
// from one pass to the next.
void BM_ModelBesideFloor_AllFiles(benchmark::State& state)
{
    const QList<QByteArray>& files = allFiles();
    qsizetype bytes = 0;
    for (const QByteArray& f : files) {
        bytes += f.size();
    }
    if (!haveData(state, bytes)) {
        return;
    }
    using Clock = bench::InTurns::Clock;
    bench::InTurns turns;
    bool readFirst = false;
    for (auto _ : state) {
        Clock::duration iteration{};
        for (const QByteArray& f : files) {
            iteration += turns.run(
                readFirst,
                [&] { return timedFloor(f); }, [&] { return timedRead(f); });
            readFirst = !readFirst;
        }
        // An even number of files would otherwise give each file one order only.
        if (files.size() % 2 == 0) {
            readFirst = !readFirst;
        }
        state.SetIterationTime(std::chrono::duration<double>(iteration).count());
    }
    state.counters["floor_ms"] =
        std::chrono::duration<double, std::milli>(turns.floorTime()).count() / double(state.iterations());
    turns.report(state, "ratio_read_first");
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Each file read beside its own floor, in turns, over several passes: the worst
// file's ratio and which file it is.
void BM_EachFileBesideItsFloor(benchmark::State& state)
{
    const QList<QByteArray>& files = allFiles();
    if (!haveData(state, files.isEmpty() ? 0 : files.first().size())) {
        return;
    }
    using Clock = bench::InTurns::Clock;
    std::vector<bench::InTurns> turns(size_t(files.size()));
    bool readFirst = false;
    for (auto _ : state) {
        Clock::duration iteration{};
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QByteArray& f = files[i];
            iteration += turns[size_t(i)].run(
                readFirst,
                [&] { return timedFloor(f); }, [&] { return timedRead(f); });
            readFirst = !readFirst;
        }
        if (files.size() % 2 == 0) {
            readFirst = !readFirst;
        }
        state.SetIterationTime(std::chrono::duration<double>(iteration).count());
    }
    double worst = 0;
    qsizetype worstFile = -1;
    for (size_t i = 0; i < turns.size(); ++i) {
        const double floor = std::chrono::duration<double>(turns[i].floorTime()).count();
        const double target = std::chrono::duration<double>(turns[i].targetTime()).count();
        if (floor > 0 && target / floor > worst) {
            worst = target / floor;
            worstFile = qsizetype(i);
        }
    }
    if (qEnvironmentVariableIsSet("VARNHOLD_BENCH_EACH_FILE")) {
        for (size_t i = 0; i < turns.size(); ++i) {
            const QByteArray& f = files[qsizetype(i)];
            const qsizetype at = f.indexOf(" name=\"");
            std::fprintf(stderr, "%8.2f %10lld %s\n",
                         std::chrono::duration<double>(turns[i].targetTime()).count()
                             / std::chrono::duration<double>(turns[i].floorTime()).count(),
                         static_cast<long long>(f.size()),
                         f.mid(at + 7, f.indexOf('"', at + 7) - at - 7).constData());
        }
    }
    state.counters["worst_ratio"] = worst;
    state.counters["worst_file_bytes"] = worstFile >= 0 ? double(files[worstFile].size()) : 0;
    if (worstFile >= 0) {
        const QByteArray& f = files[worstFile];
        const qsizetype at = f.indexOf(" name=\"");
        state.SetLabel(at >= 0 ? f.mid(at + 7, f.indexOf('"', at + 7) - at - 7).toStdString() : std::string());
    }
}
// The read of one file and its floor taken in turns, the order alternating
// from one iteration to the next; each iteration's time is the read's.
bench::InTurns readBesideFloor(benchmark::State& state, const QByteArray& f)
{
    bench::InTurns turns;
    bool readFirst = false;
    for (auto _ : state) {
        const auto took = turns.run(readFirst, [&] { return timedFloor(f); }, [&] { return timedRead(f); });
        readFirst = !readFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    return turns;
}

// One file read beside its own floor: `ratio` is the read's time over the
// floor's, and `floor_us` and `read_us` the two per read. Registered for every
// file of the game data, so that each shows its own median beside its own floor.
void fileBesideItsFloor(benchmark::State& state, const QByteArray& f)
{
    const bench::InTurns turns = readBesideFloor(state, f);
    const double reads = double(state.iterations());
    state.counters["floor_us"] = std::chrono::duration<double, std::micro>(turns.floorTime()).count() / reads;
    state.counters["read_us"] = std::chrono::duration<double, std::micro>(turns.targetTime()).count() / reads;
    state.counters["kb"] = double(f.size()) / 1024.0;
    turns.report(state, "ratio_read_first");
    state.SetBytesProcessed(state.iterations() * f.size());
}

void registerEachFile()
{
    const QStringList names =
        QDir(bench::benchDataDir()).entryList({QStringLiteral("*.cat"), QStringLiteral("*.gst")}, QDir::Files);
    for (const QString& name : names) {
        const QByteArray bytes = readFile(name);
        if (bytes.isEmpty()) {
            continue;
        }
        benchmark::RegisterBenchmark(("BM_FileBesideItsFloor/" + name.toStdString()).c_str(),
                                     [bytes](benchmark::State& state) { fileBesideItsFloor(state, bytes); })
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->MinTime(0.1);
    }
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 where there is none.
double statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').first().toDouble();
        }
    }
    return 0;
}

// Starts the peak resident size (VmHWM) afresh from the current one.
bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The 47 files read into models kept together, as the app holds its game data, in
// resident memory over what the process held before: peak_rss_mb the most during the
// read, held_rss_mb with the models kept, left_rss_mb once they are freed (what the
// allocator keeps), and kept_free_mb the free heap it keeps. Registered first, so that
// it runs in a process that has read nothing yet; once only.
void BM_AllFilesResidentMemory(benchmark::State& state)
{
    const QList<QByteArray>& files = allFiles();
    if (!haveData(state, files.isEmpty() ? 0 : files.first().size())) {
        return;
    }
    constexpr double kMb = 1024.0;
    for (auto _ : state) {
        const double before = statusKb("VmRSS");
        if (!resetPeakResident()) {
            state.SkipWithError("the peak resident size cannot be reset here");
            return;
        }
        std::vector<std::shared_ptr<void>> models;
        for (const QByteArray& f : files) {
            models.push_back(AnyRead()(f));
        }
        state.counters["peak_rss_mb"] = (statusKb("VmHWM") - before) / kMb;
        state.counters["held_rss_mb"] = (statusKb("VmRSS") - before) / kMb;
        models.clear();
        state.counters["left_rss_mb"] = (statusKb("VmRSS") - before) / kMb;
        state.counters["kept_free_mb"] = double(mallinfo2().fordblks) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_AllFilesResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

// The largest catalogue with one description holding a comment, as some game
// systems write them: a text the lean parse may have cut. Read beside its floor
// in turns; `ratio` is the read's time over the floor's.
void BM_MixedTextCatalogueBesideFloor(benchmark::State& state)
{
    QByteArray f = largestCatalogueBytes();
    const qsizetype at = f.indexOf("<description>");
    if (at < 0) {
        state.SkipWithError("the wh40k-10e game data is missing (set VARNHOLD_BSDATA)");
        return;
    }
    f.insert(at + 13, "<!-- written by hand --> ");
    readBesideFloor(state, f).report(state, "ratio_read_first");
}
BENCHMARK(BM_MixedTextCatalogueBesideFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

BENCHMARK(BM_EachFileBesideItsFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

BENCHMARK(BM_Floor_GameSystem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Model_GameSystem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_LargestCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorDefaultOptions_LargestCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Model_LargestCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_AllFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorKeepAllText_AllFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Model_AllFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelBesideFloor_AllFiles)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- roster XML ----

// A selection built from a game-data entry: its own profiles, rules and costs,
// its child entries and the first entry of each of its groups.
SelectionPtr selectionFrom(const SelectionEntry& entry, const QString& path)
{
    auto s = Selection::create(path + entry.id, generateUniqueId(), entry.name, 1);
    s->type = entry.type;
    s->profiles = orEmpty(entry.profiles);
    s->rules = orEmpty(entry.rules);
    s->costs = orEmpty(entry.costs);
    QList<Category> categories;
    for (const CategoryLink& l : orEmpty(entry.categoryLinks)) {
        categories.append(Category::fromCategoryLink(l));
    }
    s->categories = categories;
    QList<SelectionPtr> children;
    for (const SelectionEntry& c : orEmpty(entry.selectionEntries)) {
        children.append(selectionFrom(c, s->entryId + QStringLiteral("::")));
    }
    for (const SelectionEntryGroup& g : orEmpty(entry.selectionEntryGroups)) {
        if (!g.selectionEntries.isEmpty()) {
            children.append(selectionFrom(g.selectionEntries.first(), s->entryId + QStringLiteral("::")));
        }
    }
    s->selections = children;
    return s;
}

qint64 points(const Selection& s)
{
    qint64 total = 0;
    for (const Cost& c : orEmpty(s.costs)) {
        if (c.name == u"pts") {
            total += c.value.toLongLong();
        }
    }
    for (const SelectionPtr& c : orEmpty(s.selections)) {
        total += points(*c);
    }
    return total;
}

ArmyListPtr rosterOf2000Points()
{
    const Catalogue marines = CatalogueParser::parseCatalogue(largestCatalogueBytes());
    auto list = ArmyList::create(QStringLiteral("sys-352e-adc2-7639-d6a9"), generateUniqueId(),
                                 QStringLiteral("Bench roster"));
    list->catalogue = marines.name;
    auto force = Force::create();
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = marines.id;
    force->catalogueName = marines.name;
    for (const SelectionEntry& e : marines.sharedSelectionEntries) {
        if (e.type != u"unit" || list->points >= 2000) {
            continue;
        }
        SelectionPtr s = selectionFrom(e, QString());
        const qint64 p = points(*s);
        if (p == 0 || list->points + p > 2000) {
            continue;
        }
        list->points += p;
        force->selections.append(s);
    }
    list->addForce(force);
    list->setCounter(QStringLiteral("Command Points"), 6);
    list->setNamedNote(QStringLiteral("Plan"), QStringLiteral("Hold the centre.\nPush the flank."));
    return list;
}

const ArmyListPtr& benchRoster()
{
    static const ArmyListPtr list = rosterOf2000Points();
    return list;
}

void BM_RosterXml_Write(benchmark::State& state)
{
    if (!haveData(state, largestCatalogueBytes().size())) {
        return;
    }
    const ArmyListPtr& list = benchRoster();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray xml = ArmyListParser::generateXmlUtf8(*list);
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["points"] = double(list->points);
    state.counters["xml_kb"] = double(bytes) / 1024.0;
}

void BM_RosterXml_Read(benchmark::State& state)
{
    if (!haveData(state, largestCatalogueBytes().size())) {
        return;
    }
    const QByteArray xml = ArmyListParser::generateXmlUtf8(*benchRoster());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ArmyListParser::parseArmyList(xml));
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

void BM_RosterXml_ReadFloor(benchmark::State& state)
{
    if (!haveData(state, largestCatalogueBytes().size())) {
        return;
    }
    const QByteArray xml = ArmyListParser::generateXmlUtf8(*benchRoster());
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(xml.constData(), size_t(xml.size()), kReaderOptions));
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

// The roster read and its floor taken in turns, in alternating order, as for
// the game data above.
void BM_RosterXml_ReadBesideFloor(benchmark::State& state)
{
    if (!haveData(state, largestCatalogueBytes().size())) {
        return;
    }
    const QByteArray xml = ArmyListParser::generateXmlUtf8(*benchRoster());
    using Clock = bench::InTurns::Clock;
    constexpr int kRounds = 20;
    bench::InTurns turns;
    for (auto _ : state) {
        Clock::duration iteration{};
        for (int round = 0; round < kRounds; ++round) {
            iteration += turns.run(
                round % 2 == 1,
                [&] {
                    const auto t0 = Clock::now();
                    {
                        pugi::xml_document doc;
                        benchmark::DoNotOptimize(readersParse(doc, xml));
                    }
                    return Clock::now() - t0;
                },
                [&] {
                    const auto t0 = Clock::now();
                    ArmyListPtr read = ArmyListParser::parseArmyList(xml);
                    const auto took = Clock::now() - t0;
                    benchmark::DoNotOptimize(read);
                    read.reset(); // freeing the model is not part of the read
                    return took;
                });
        }
        state.SetIterationTime(std::chrono::duration<double>(iteration).count() / kRounds);
    }
    state.counters["floor_us"] = std::chrono::duration<double, std::micro>(turns.floorTime()).count()
        / double(state.iterations() * kRounds);
    turns.report(state, "ratio_read_first");
}

// The 2,000-point roster saved as the app saves it (its document written out, then the
// file replaced whole) beside the bare write: the same bytes, made beforehand, written to
// a file the same way. In turns, the order alternating; `ratio` is the save's time over
// the bare write's.
void BM_RosterSaveBesideBareWrite(benchmark::State& state)
{
    if (!haveData(state, largestCatalogueBytes().size())) {
        return;
    }
    const ArmyListPtr& list = benchRoster();
    const QByteArray made = ArmyListParser::generateXmlUtf8(*list);
    QTemporaryDir dir;
    const QString savePath = dir.filePath(QStringLiteral("saved.xml"));
    const QString writePath = dir.filePath(QStringLiteral("written.xml"));
    using Clock = bench::InTurns::Clock;
    bench::InTurns turns;
    bool saveFirst = false;
    for (auto _ : state) {
        const auto took = turns.run(
            saveFirst,
            [&] {
                const auto t0 = Clock::now();
                writeFileAtomically(writePath, made);
                return Clock::now() - t0;
            },
            [&] {
                const auto t0 = Clock::now();
                writeFileAtomically(savePath, ArmyListParser::generateXmlUtf8(*list));
                return Clock::now() - t0;
            });
        saveFirst = !saveFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    const double saves = double(state.iterations());
    state.counters["bare_write_us"] = std::chrono::duration<double, std::micro>(turns.floorTime()).count() / saves;
    state.counters["save_us"] = std::chrono::duration<double, std::micro>(turns.targetTime()).count() / saves;
    state.counters["points"] = double(list->points);
    state.counters["xml_kb"] = double(made.size()) / 1024.0;
    turns.report(state, "ratio_save_first");
}

BENCHMARK(BM_RosterXml_Write)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RosterSaveBesideBareWrite)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_RosterXml_ReadFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RosterXml_Read)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RosterXml_ReadBesideFloor)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    bench::setUpAllocator();
    registerEachFile();
    return bench::runBenchmarks(argc, argv);
}
