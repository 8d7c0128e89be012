// Call-outs and passenger announcements.
#pragma once

namespace varnok {

struct Drive;

// A numbered station event (0 arrival stop .. 5 doors closed by the conductor).
void StationEvent(Drive& d, int event);
// Queues call-out entry `entry` (the call-out player takes it from there).
void kanko_queue_add(Drive& d, int entry);
// The call-out key (Enter).
void CalloutKey(Drive& d);
// "c"/"1" next announcement, "-" back one.
void AnnouncementKey(Drive& d, char32_t ch);

}  // namespace varnok
