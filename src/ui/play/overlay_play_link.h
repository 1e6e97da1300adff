#pragma once

// Joins a play view to the streaming overlay when the player has it enabled
// and its server runs.

namespace varnhold {

class AppController;
class ViewRosterState;

void attachOverlayFeed(ViewRosterState& view, AppController& controller);

} // namespace varnhold
