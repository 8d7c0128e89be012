#include "route/callouts.h"

#include "data/drive.h"

namespace varnok {

// The call-out player arrives with the route operation; until then events
// and keys have nothing to play.
void StationEvent(Drive& d, int event) {
  // Every event is kept with its time, whatever plays for it.
  d.stations.stationEvents.emplace_back(event, d.clock.clockTicks);
}

void kanko_queue_add(Drive& d, int entry) {
  (void)d;
  (void)entry;
}

void CalloutKey(Drive& d) { (void)d; }

void AnnouncementKey(Drive& d, char32_t ch) {
  (void)d;
  (void)ch;
}

}  // namespace varnok
