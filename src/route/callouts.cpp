#include "route/callouts.h"

#include "data/drive.h"

namespace varnok {

// The call-out player arrives with the route operation; until then events
// and keys have nothing to play.
void StationEvent(Drive& d, int event) {
  (void)d;
  (void)event;
}

void CalloutKey(Drive& d) { (void)d; }

void AnnouncementKey(Drive& d, char32_t ch) {
  (void)d;
  (void)ch;
}

}  // namespace varnok
