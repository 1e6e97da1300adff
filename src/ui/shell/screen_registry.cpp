/*
 * Maps screen names to the QML page that shows each one and to its title. The constructor fills
 * the table through registerScreen, and a later call with the same name swaps the view and title.
 * Lookups go through url and title, which also answer for unknown names, with a placeholder page
 * and the name itself. A hash holds the entries while a separate list keeps the order of first
 * registration, so registerScreen has to keep the two in step.
 */
#include "ui/shell/screen_registry.h"

namespace varnhold {

namespace {
// Fallback view for a name without an entry, so that a mistyped or unregistered screen still gets
// a page URL instead of an empty one.
const QUrl kPlaceholder(QStringLiteral("qrc:/varnhold/ui/shell/PlaceholderPage.qml"));
}

// Names are matched exactly, case included: a lookup of "Homescreen" would miss the "HomeScreen"
// entry and get the placeholder. The order of these calls is the order that screenNames returns.
ScreenRegistry::ScreenRegistry(QObject* parent) : QObject(parent)
{
    registerScreen(QStringLiteral("MainTabShell"), QUrl(QStringLiteral("qrc:/varnhold/ui/shell/MainTabShell.qml")),
                   QStringLiteral("Varnhold"));
    registerScreen(QStringLiteral("BuildTabRoot"), QUrl(QStringLiteral("qrc:/varnhold/ui/shell/BuildTabRoot.qml")),
                   QStringLiteral("Ostrel"));
    // Placeholders until the screens' own views are built.
    registerScreen(QStringLiteral("HomeScreen"), QUrl(QStringLiteral("qrc:/varnhold/ui/roster/HomeScreen.qml")),
                   QStringLiteral("Home"));
    registerScreen(QStringLiteral("SettingsScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/settings/SettingsScreen.qml")),
                   QStringLiteral("Settings"));
    registerScreen(QStringLiteral("AboutScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/settings/AboutScreen.qml")), QStringLiteral("About"));
    registerScreen(QStringLiteral("CreateRosterScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/roster/CreateRosterScreen.qml")), QStringLiteral("Create Roster"));
    registerScreen(QStringLiteral("EditRosterScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/building/EditRosterScreen.qml")), QStringLiteral("Edit Roster"));
    registerScreen(QStringLiteral("ViewRosterScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/play/ViewRosterScreen.qml")), QStringLiteral("View Roster"));
    registerScreen(QStringLiteral("ZidaRevuzoScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/damage/ZidaRevuzoScreen.qml")), QStringLiteral("Damage Calculator"));
    registerScreen(QStringLiteral("EditSelectionScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/building/SelectionEditorScreen.qml")),
                   QStringLiteral("Edit Selection"));
    registerScreen(QStringLiteral("ReferenceFactionListScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/reference/ReferenceFactionListScreen.qml")), QStringLiteral("Reference"));
    registerScreen(QStringLiteral("ReferenceCoreRulesScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/reference/ReferenceCoreRulesScreen.qml")), QStringLiteral("Core Rules"));
    registerScreen(QStringLiteral("ReferenceFactionDetailScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/reference/ReferenceFactionDetailScreen.qml")), QStringLiteral("Faction"));
    registerScreen(QStringLiteral("ReferenceDetachmentDetailScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/reference/ReferenceDetachmentDetailScreen.qml")), QStringLiteral("Detachment"));
    registerScreen(QStringLiteral("ReferenceUnitDetailScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/reference/ReferenceUnitDetailScreen.qml")), QStringLiteral("Unit"));
    registerScreen(QStringLiteral("OwnProfileScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/social/OwnProfileScreen.qml")), QStringLiteral("Profile"));
    registerScreen(QStringLiteral("ProfileFeedScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/social/ProfileFeedScreen.qml")), QStringLiteral("Feed"));
    registerScreen(QStringLiteral("PublicProfileViewScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/social/PublicProfileViewScreen.qml")),
                   QStringLiteral("Public Profile"));
    registerScreen(QStringLiteral("PostDetailScreen"),
                   QUrl(QStringLiteral("qrc:/varnhold/ui/social/PostDetailScreen.qml")), QStringLiteral("Post"));
}

void ScreenRegistry::registerScreen(const QString& screen, const QUrl& view, const QString& title)
{
    // Only a new name joins the order list. Registering "HomeScreen" again replaces its view and
    // title but leaves it third, and screenNames gets no duplicate.
    if (!m_entries.contains(screen)) {
        m_order << screen;
    }
    m_entries.insert(screen, {view, title});
}

// The default entry pairs the placeholder with the requested name; the lookup is const and adds
// nothing to the table, so screenNames stays as it was.
QUrl ScreenRegistry::url(const QString& screen) const { return m_entries.value(screen, {kPlaceholder, screen}).view; }

// An unknown screen gets its own name as the title, which shows on the placeholder page which
// registration is absent.
QString ScreenRegistry::title(const QString& screen) const
{
    return m_entries.value(screen, {kPlaceholder, screen}).title;
}

QStringList ScreenRegistry::screenNames() const { return m_order; }

} // namespace varnhold
