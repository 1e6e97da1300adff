#include "ui/roster/roster_screens.h"

#include "ui/roster/create_roster_state.h"
#include "ui/roster/home_screen_state.h"

namespace varnhold {

void RosterScreens::attach(HomeScreenState* home, CreateRosterState* createRoster)
{
    m_home = home;
    m_createRoster = createRoster;
    emit attached();
}

QObject* RosterScreens::home() const { return m_home.data(); }

QObject* RosterScreens::createRoster() const { return m_createRoster.data(); }

} // namespace varnhold
