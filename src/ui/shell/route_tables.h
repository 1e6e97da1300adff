#pragma once

#include "ui/shell/navigator_model.h"

#include <QHash>
#include <QStringList>

namespace varnhold {

// The four slots that hold the arguments of the latest navigation to their
// route; the screens of those routes read their slot first.
class RouteArgumentSlots {
public:
    static inline const QString kEditRoster = QStringLiteral("_edit_roster_args");
    static inline const QString kViewRoster = QStringLiteral("_view_roster_args");
    static inline const QString kZidarevuzo = QStringLiteral("_zidarevuzo_args");
    static inline const QString kEditSelection = QStringLiteral("_edit_selection_args");

    static QVariant read(const QString& slot);
    static bool isFilled(const QString& slot);
    // A push without arguments empties the slot.
    static void write(const QString& slot, const QVariant& arguments);
    static void clearAll();
};

// Tab indexes and navigator ids (index + 1).
enum TabIndex { OstrelTab = 0, ReferenceTab = 1, ProfileTab = 2 };

// The routes of the root navigator; "/" shows the page that shellPage builds.
RouteTable makeRootRouteTable(std::function<PageContent()> shellPage);
QStringList rootRouteNames();

// The route table of one tab; rootArguments gives the arguments of the root
// navigator's current page, taken by routes pushed without arguments.
RouteTable makeTabRouteTable(int tabIndex, std::function<QVariant()> rootArguments);
QStringList tabRouteNames(int tabIndex);
QString tabInitialRoute(int tabIndex);

} // namespace varnhold
