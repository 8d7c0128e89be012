// Call-outs and passenger announcements.
//
// Every call-out voice goes through one 12-slot queue played on the call-out
// channel, one after another. Call-outs become due from the route's rows as
// the train passes them; the driver gives them with the call-out key, station
// events give theirs by themselves.
#pragma once

#include <string>

namespace varnok {

struct Drive;
struct CalloutSound;

// Appends a voice to the queue; a full queue drops it.
void kanko_queue_add(Drive& d, const CalloutSound& sound);
// Queues entry `index` of the call-out list ([KankoSound1] and 22 + n); an
// entry without a sound queues nothing.
void kanko_queue_add(Drive& d, int index);
// Every timer tick, last in the schedule: plays the next voice once the
// channel has fallen silent.
void kanko_queue_play(Drive& d);
// The [SignalKanko] rows of the signal in view: 1 before, 2 after the
// aspect's own call-out.
void kanko_add(Drive& d, int index);

// Every timer tick: limit, sign, time check point and crossing call-outs
// becoming due, with their indicators.
void UpdateCallouts(Drive& d);
// Every timer tick: automatic announcements on lines with a conductor.
void UpdateAnnouncements(Drive& d);

// A numbered station event (0 arrival stop .. 5 arrival sound stopped).
void StationEvent(Drive& d, int event);
// The call-out key (Enter).
void CalloutKey(Drive& d);
// The 4 key on a line with a conductor: the follow-up call-out of every
// announcement still playing, once each.
void QueueAnnouncementFollowUps(Drive& d);
// "c"/"1" next announcement, "-" back one.
void AnnouncementKey(Drive& d, char32_t ch);

// The call-out list entry of a signal aspect's own call-out, by its display
// pattern code; -1 for a pattern without one.
int AspectCalloutEntry(int pattern);

// After a move: due and queued call-outs forgotten, the crossings the train stands
// within listed again and the automatic announcements armed again.
void ResetCalloutsForMove(Drive& d);
// The crossings the train stands within, listed again in file order; the
// crossing sign hidden.
void RebuildCrossingList(Drive& d);

}  // namespace varnok
