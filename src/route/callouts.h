// Call-outs and passenger announcements.
#pragma once

namespace varnok {

struct Drive;

// A numbered station event (0 arrival stop .. 5 doors closed by the conductor).
void StationEvent(Drive& d, int event);
// The call-out key (Enter).
void CalloutKey(Drive& d);
// "c"/"1" next announcement, "-" back one.
void AnnouncementKey(Drive& d, char32_t ch);

}  // namespace varnok
