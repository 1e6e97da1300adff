/*
 * Builds the route tables that turn a route name and its arguments into a screen with properties.
 * The root table and the tab tables share the argument checks for the reference routes, which
 * answer with a page, with no page, or with a wrong-kind error. A tab table first asks kTabRoutes
 * whether its tab knows the name and only then builds the page. Some tab routes pass their
 * arguments through process-wide named slots instead of properties, written before the page is
 * returned.
 */
#include "ui/shell/route_tables.h"

namespace varnhold {

namespace {

// Created on first use and shared by all navigators, so two tabs that open the same slot-backed
// route write the same entry and the later one wins.
QHash<QString, QVariant>& slotStore()
{
    static QHash<QString, QVariant> s_slots;
    return s_slots;
}

// An empty text is not absent, which is why routes that need a name test for emptiness separately.
bool isAbsent(const QVariant& value) { return !value.isValid() || value.isNull(); }

bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

// Both the ordered and the hashed text-keyed kinds count, because toMap converts either of them.
bool isMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

QVariantMap toMap(const QVariant& value) { return value.toMap(); }

QString kindError(const QString& route, const QString& expected)
{
    return QStringLiteral("Route %1 expects %2").arg(route, expected);
}

// Copies the listed optional text keys of a map into properties; a key that
// holds something other than a text is an argument of the wrong kind.
bool takeOptionalTexts(const QVariantMap& map, const QStringList& keys, QVariantMap& properties)
{
    // Absent keys are skipped rather than stored, so the screen gets a property only when a text
    // was given. On a wrong kind the properties may already hold earlier keys, so callers must
    // drop them on false.
    for (const QString& key : keys) {
        const QVariant value = map.value(key);
        if (isAbsent(value)) {
            continue;
        }
        if (!isText(value)) {
            return false;
        }
        properties.insert(key, value.toString());
    }
    return true;
}

PageContent screen(const QString& name, QVariantMap properties = {})
{
    return PageContent{name, std::move(properties), nullptr};
}

// The slot is written on every visit, also without arguments, which empties it. Otherwise the
// screen could find the arguments of an earlier visit.
RouteOutcome slotRoute(const QString& slot, const QString& screenName, const QVariant& arguments)
{
    RouteArgumentSlots::write(slot, arguments);
    return RouteOutcome::show(screen(screenName));
}

// Arguments that are not a map are ignored and the plain list is shown, so this route also works
// with none. Only a non-text value under one of the two keys fails.
RouteOutcome referenceList(const QVariant& args)
{
    QVariantMap properties;
    if (isMap(args) && !takeOptionalTexts(toMap(args), {QStringLiteral("initialQuery"), QStringLiteral("priorityFaction")}, properties)) {
        return RouteOutcome::wrongKind(kindError(QStringLiteral("/reference"), QStringLiteral("texts")));
    }
    return RouteOutcome::show(screen(QStringLiteral("ReferenceFactionListScreen"), properties));
}

RouteOutcome referenceCoreRules(const QVariant& args)
{
    const QString route = QStringLiteral("/reference-core-rules");
    if (!isAbsent(args) && !isMap(args)) {
        return RouteOutcome::wrongKind(kindError(route, QStringLiteral("a text-keyed map")));
    }
    QVariantMap properties;
    // Absent arguments become an empty map here, which passes the check and shows the screen
    // without properties.
    if (!takeOptionalTexts(toMap(args),
                           {QStringLiteral("sectionId"), QStringLiteral("sectionName"),
                            QStringLiteral("highlightContainerTitle"), QStringLiteral("highlightStratagemName")},
                           properties)) {
        return RouteOutcome::wrongKind(kindError(route, QStringLiteral("texts")));
    }
    return RouteOutcome::show(screen(QStringLiteral("ReferenceCoreRulesScreen"), properties));
}

// A missing or empty name gives no page, while another kind gives an error: the number 5 fails as
// the wrong kind, and an empty text is simply not found.
RouteOutcome referenceFaction(const QVariant& args)
{
    if (isAbsent(args)) {
        return RouteOutcome::none();
    }
    if (!isText(args)) {
        return RouteOutcome::wrongKind(kindError(QStringLiteral("/reference-faction"), QStringLiteral("a faction name")));
    }
    if (args.toString().isEmpty()) {
        return RouteOutcome::none();
    }
    return RouteOutcome::show(screen(QStringLiteral("ReferenceFactionDetailScreen"),
                                     {{QStringLiteral("factionName"), args.toString()}}));
}

// Takes a map or a bare detachment name. The flag decides whether factionName is looked at: with a
// detachmentName and a factionName of 5, the tab tables report the wrong kind, while the root
// table ignores the faction and shows the page.
RouteOutcome referenceDetachment(const QVariant& args, bool withFaction)
{
    const QString route = QStringLiteral("/reference-detachment");
    QVariantMap properties;
    if (isMap(args)) {
        QStringList keys{QStringLiteral("detachmentName"), QStringLiteral("highlightStratagemName")};
        if (withFaction) {
            keys << QStringLiteral("factionName");
        }
        if (!takeOptionalTexts(toMap(args), keys, properties)) {
            return RouteOutcome::wrongKind(kindError(route, QStringLiteral("texts")));
        }
    } else if (isText(args)) {
        properties.insert(QStringLiteral("detachmentName"), args.toString());
    } else if (!isAbsent(args)) {
        return RouteOutcome::wrongKind(kindError(route, QStringLiteral("a detachment name")));
    }
    // Tested after both forms are merged, so a map without the key, a map with an empty name, an
    // empty text and absent arguments all end as no page.
    if (properties.value(QStringLiteral("detachmentName")).toString().isEmpty()) {
        return RouteOutcome::none();
    }
    return RouteOutcome::show(screen(QStringLiteral("ReferenceDetachmentDetailScreen"), properties));
}

// The unit comes either directly or under the "unit" key of a map, which may also carry
// initialQuery. The query is checked first, so a query of the wrong kind is an error even when the
// unit is missing.
RouteOutcome referenceUnit(const QVariant& args)
{
    const QString route = QStringLiteral("/reference-unit");
    QVariantMap properties;
    QVariant unit = args;
    if (isMap(args)) {
        const QVariantMap map = toMap(args);
        unit = map.value(QStringLiteral("unit"));
        if (!takeOptionalTexts(map, {QStringLiteral("initialQuery")}, properties)) {
            return RouteOutcome::wrongKind(kindError(route, QStringLiteral("a text initialQuery")));
        }
    }
    if (isAbsent(unit)) {
        return RouteOutcome::none();
    }
    // A unit has to be some other value than a text or a map. A map nested under "unit" is refused
    // here as well; the value is otherwise handed on unchecked.
    if (isText(unit) || isMap(unit)) {
        return RouteOutcome::wrongKind(kindError(route, QStringLiteral("a reference unit")));
    }
    properties.insert(QStringLiteral("unit"), unit);
    return RouteOutcome::show(screen(QStringLiteral("ReferenceUnitDetailScreen"), properties));
}

RouteOutcome publicProfileView(const QVariant& args)
{
    const QString route = QStringLiteral("/public-profile-view");
    if (isAbsent(args)) {
        return RouteOutcome::none();
    }
    if (!isMap(args)) {
        return RouteOutcome::wrongKind(kindError(route, QStringLiteral("a text-keyed map")));
    }
    // A map without userId reads as an invalid value, whose text is empty, so it ends as no page
    // below. Only a present userId that is not a text is an error.
    const QVariant userId = toMap(args).value(QStringLiteral("userId"));
    if (!isAbsent(userId) && !isText(userId)) {
        return RouteOutcome::wrongKind(kindError(route, QStringLiteral("a text userId")));
    }
    if (userId.toString().isEmpty()) {
        return RouteOutcome::none();
    }
    return RouteOutcome::show(screen(QStringLiteral("PublicProfileViewScreen"),
                                     {{QStringLiteral("userId"), userId.toString()}}));
}

// Neither the post nor its id is required here: absent arguments still show the screen, with no
// properties. Each value that is present is checked on its own, and one of the wrong kind fails
// the whole route.
RouteOutcome postDetail(const QVariant& args)
{
    const QString route = QStringLiteral("/post-detail");
    if (!isAbsent(args) && !isMap(args)) {
        return RouteOutcome::wrongKind(kindError(route, QStringLiteral("a text-keyed map")));
    }
    const QVariantMap map = toMap(args);
    QVariantMap properties;
    const QVariant post = map.value(QStringLiteral("post"));
    if (!isAbsent(post)) {
        if (isText(post)) {
            return RouteOutcome::wrongKind(kindError(route, QStringLiteral("a feed post")));
        }
        properties.insert(QStringLiteral("post"), post);
    }
    const QVariant postId = map.value(QStringLiteral("postId"));
    if (!isAbsent(postId)) {
        bool isInteger = false;
        const qlonglong id = postId.toLongLong(&isInteger);
        // The text "12" would convert to 12 without an error, so texts have to be refused
        // separately from failed conversions.
        if (isText(postId) || !isInteger) {
            return RouteOutcome::wrongKind(kindError(route, QStringLiteral("an integer postId")));
        }
        properties.insert(QStringLiteral("postId"), id);
    }
    if (!takeOptionalTexts(map, {QStringLiteral("userId")}, properties)) {
        return RouteOutcome::wrongKind(kindError(route, QStringLiteral("a text userId")));
    }
    return RouteOutcome::show(screen(QStringLiteral("PostDetailScreen"), properties));
}

// One row per route name. The three flags follow the tab index: 0 build, 1 reference, 2 profile.
// /view-roster, with true, false, true, opens on the build and profile tabs but not on the
// reference tab.
struct TabRoute {
    const char* name;
    bool tabs[3];
};

// Which tab knows which name, in the order of the tables.
const TabRoute kTabRoutes[] = {
    {"/build-root", {true, false, false}},
    {"/own-profile", {false, false, true}},
    {"/profile", {false, false, true}},
    {"/settings", {true, false, true}},
    {"/about", {true, false, true}},
    {"/create-roster", {true, false, false}},
    {"/edit-roster", {true, false, false}},
    {"/view-roster", {true, false, true}},
    {"/zidarevuzo", {true, false, true}},
    {"/edit-selection", {true, false, false}},
    {"/reference", {true, true, true}},
    {"/reference-core-rules", {true, true, true}},
    {"/reference-faction", {true, true, true}},
    {"/reference-detachment", {true, true, true}},
    {"/reference-unit", {true, true, true}},
    {"/public-profile-view", {false, false, true}},
    {"/post-detail", {false, false, true}},
};

// The range test protects the index into the three flags. Names outside the table, such as "/" and
// "/home", are unknown to every tab.
bool tabKnows(int tabIndex, const QString& name)
{
    if (tabIndex < 0 || tabIndex > 2) {
        return false;
    }
    for (const TabRoute& route : kTabRoutes) {
        if (name == QLatin1String(route.name)) {
            return route.tabs[tabIndex];
        }
    }
    return false;
}

// Relies on the caller having asked tabKnows first, since it does not know the tab. A new tab
// route needs both a row in kTabRoutes and a branch here; with only the row, it ends as no page.
RouteOutcome tabRoute(const QString& name, const QVariant& pushed, const std::function<QVariant()>& rootArguments)
{
    // Routes that read "the arguments, else root".
    auto orRoot = [&]() { return isAbsent(pushed) && rootArguments ? rootArguments() : pushed; };

    if (name == QLatin1String("/build-root")) {
        return RouteOutcome::show(screen(QStringLiteral("BuildTabRoot")));
    }
    if (name == QLatin1String("/own-profile")) {
        return RouteOutcome::show(screen(QStringLiteral("OwnProfileScreen")));
    }
    if (name == QLatin1String("/profile")) {
        return RouteOutcome::show(screen(QStringLiteral("ProfileFeedScreen")));
    }
    if (name == QLatin1String("/settings")) {
        return RouteOutcome::show(screen(QStringLiteral("SettingsScreen")));
    }
    if (name == QLatin1String("/about")) {
        return RouteOutcome::show(screen(QStringLiteral("AboutScreen")));
    }
    if (name == QLatin1String("/create-roster")) {
        return RouteOutcome::show(screen(QStringLiteral("CreateRosterScreen")));
    }
    // The slot routes use the pushed arguments alone. Opened without any, they clear their slot
    // instead of taking the root arguments.
    if (name == QLatin1String("/edit-roster")) {
        return slotRoute(RouteArgumentSlots::kEditRoster, QStringLiteral("EditRosterScreen"), pushed);
    }
    if (name == QLatin1String("/view-roster")) {
        return slotRoute(RouteArgumentSlots::kViewRoster, QStringLiteral("ViewRosterScreen"), pushed);
    }
    if (name == QLatin1String("/zidarevuzo")) {
        return slotRoute(RouteArgumentSlots::kZidarevuzo, QStringLiteral("ZidaRevuzoScreen"), pushed);
    }
    if (name == QLatin1String("/edit-selection")) {
        return slotRoute(RouteArgumentSlots::kEditSelection, QStringLiteral("EditSelectionScreen"), pushed);
    }
    if (name == QLatin1String("/reference")) {
        return referenceList(orRoot());
    }
    if (name == QLatin1String("/reference-core-rules")) {
        return referenceCoreRules(orRoot());
    }
    if (name == QLatin1String("/reference-faction")) {
        return referenceFaction(orRoot());
    }
    if (name == QLatin1String("/reference-detachment")) {
        return referenceDetachment(orRoot(), true);
    }
    if (name == QLatin1String("/reference-unit")) {
        return referenceUnit(orRoot());
    }
    if (name == QLatin1String("/public-profile-view")) {
        return publicProfileView(pushed);
    }
    if (name == QLatin1String("/post-detail")) {
        return postDetail(pushed);
    }
    return RouteOutcome::none();
}

} // namespace

// An empty slot reads as an invalid QVariant.
QVariant RouteArgumentSlots::read(const QString& slot) { return slotStore().value(slot); }

bool RouteArgumentSlots::isFilled(const QString& slot) { return slotStore().contains(slot); }

void RouteArgumentSlots::write(const QString& slot, const QVariant& arguments)
{
    // Absent values are removed rather than stored, so isFilled is true only for a slot that holds
    // a real value.
    if (isAbsent(arguments)) {
        slotStore().remove(slot);
    } else {
        slotStore().insert(slot, arguments);
    }
}

void RouteArgumentSlots::clearAll() { slotStore().clear(); }

// Names are matched exactly and an unknown one gives no page. The shell page comes from the
// callback each time "/" is requested, so the callback must be callable. The roster routes here
// show their screens without writing the argument slots, unlike the same names in a tab.
RouteTable makeRootRouteTable(std::function<PageContent()> shellPage)
{
    return [shellPage = std::move(shellPage)](const QString& name, const QVariant& args) -> RouteOutcome {
        if (name == QLatin1String("/")) {
            return RouteOutcome::show(shellPage());
        }
        if (name == QLatin1String("/home")) {
            return RouteOutcome::show(screen(QStringLiteral("HomeScreen")));
        }
        if (name == QLatin1String("/settings")) {
            return RouteOutcome::show(screen(QStringLiteral("SettingsScreen")));
        }
        if (name == QLatin1String("/about")) {
            return RouteOutcome::show(screen(QStringLiteral("AboutScreen")));
        }
        if (name == QLatin1String("/create-roster")) {
            return RouteOutcome::show(screen(QStringLiteral("CreateRosterScreen")));
        }
        if (name == QLatin1String("/edit-roster")) {
            return RouteOutcome::show(screen(QStringLiteral("EditRosterScreen")));
        }
        if (name == QLatin1String("/view-roster")) {
            return RouteOutcome::show(screen(QStringLiteral("ViewRosterScreen")));
        }
        if (name == QLatin1String("/zidarevuzo")) {
            return RouteOutcome::show(screen(QStringLiteral("ZidaRevuzoScreen")));
        }
        if (name == QLatin1String("/edit-selection")) {
            return RouteOutcome::show(screen(QStringLiteral("EditSelectionScreen")));
        }
        if (name == QLatin1String("/reference")) {
            // Anything but a map gives neither value.
            return referenceList(isMap(args) ? args : QVariant());
        }
        if (name == QLatin1String("/reference-core-rules")) {
            return referenceCoreRules(args);
        }
        if (name == QLatin1String("/reference-faction")) {
            return referenceFaction(args);
        }
        if (name == QLatin1String("/reference-detachment")) {
            return referenceDetachment(args, false);
        }
        if (name == QLatin1String("/reference-unit")) {
            return referenceUnit(args);
        }
        return RouteOutcome::none();
    };
}

// Kept by hand in step with the branches of makeRootRouteTable; a route added to one has to be
// added to the other.
QStringList rootRouteNames()
{
    return {QStringLiteral("/"), QStringLiteral("/home"), QStringLiteral("/settings"), QStringLiteral("/about"),
            QStringLiteral("/create-roster"), QStringLiteral("/edit-roster"), QStringLiteral("/view-roster"),
            QStringLiteral("/zidarevuzo"), QStringLiteral("/edit-selection"), QStringLiteral("/reference"),
            QStringLiteral("/reference-core-rules"), QStringLiteral("/reference-faction"),
            QStringLiteral("/reference-detachment"), QStringLiteral("/reference-unit")};
}

// The table owns its copy of the callback and calls it when a route needs it, so it gets the root
// arguments of that moment, not those from when the table was made.
RouteTable makeTabRouteTable(int tabIndex, std::function<QVariant()> rootArguments)
{
    return [tabIndex, rootArguments = std::move(rootArguments)](const QString& name, const QVariant& args) {
        if (!tabKnows(tabIndex, name)) {
            return RouteOutcome::none();
        }
        return tabRoute(name, args, rootArguments);
    };
}

// Derived from kTabRoutes in table order, so it follows changes there. Index 1 gives the five
// names that start with /reference, and an index outside 0 to 2 gives an empty list.
QStringList tabRouteNames(int tabIndex)
{
    QStringList names;
    for (const TabRoute& route : kTabRoutes) {
        if (tabKnows(tabIndex, QLatin1String(route.name))) {
            names << QLatin1String(route.name);
        }
    }
    return names;
}

// Each of these routes yields a page without arguments, which a tab's first page needs because
// nothing has been pushed for it yet. An index that matches neither case gets /own-profile.
QString tabInitialRoute(int tabIndex)
{
    switch (tabIndex) {
    case OstrelTab: return QStringLiteral("/build-root");
    case ReferenceTab: return QStringLiteral("/reference");
    default: return QStringLiteral("/own-profile");
    }
}

} // namespace varnhold
