#pragma once

// Joins a play view to the streaming overlay when the player has it enabled
// and its server runs.

#include <memory>

namespace varnhold {

class AppController;
class OverlayService;
class ViewRosterState;

// `service` may be null: the app then has no overlay.
void attachOverlayFeed(ViewRosterState& view, AppController& controller, std::shared_ptr<OverlayService> service);

} // namespace varnhold
