/*
 * Turns timetable data into the drive's clock and its punctuality call-outs. Clock values are
 * ticks at 30 per second, so an hour is 108000. StartClockFor sets the clock for standing at a
 * station. timecalc rebuilds the "hh:mm:ss" text once per second. TimeCheckPoints marks
 * check-point rows as due from the video frame and motion, and posts a pending call-out.
 * Timecheck, and station call-outs, pass a scheduled time to Timekanko, which picks a call-out
 * entry from the lateness and queues it.
 */
#include "route/timetable.h"

#include <cstdlib>

#include "data/CommonUtil.h"
#include "drive/drive.h"
#include "route/callouts.h"
#include "route/stations.h"

namespace varnok {

namespace {

// The call-out code TimeCheckPoints posts as pending for a due check point.
constexpr int kTimeCallout = 900;

// Pads only single digits, so a value of 100 or more keeps all of its digits.
std::string Two(int v) {
  std::string s = std::to_string(v);
  return s.size() == 1 ? "0" + s : s;
}

// Departure time of station i by position between the nearest timed
// stations on either side.
int InterpolatedDeptime(const RouteData& r, int i) {
  const auto& st = r.stations;
  int p = -1, n = -1;
  for (int k = i - 1; k >= 0; --k)
    if (st[k].deptime != 0) {
      p = k;
      break;
    }
  for (int k = i + 1; k < st.count; ++k)
    if (st[k].deptime != 0) {
      n = k;
      break;
    }
  // Example: timed stations at positions 1000 and 3000 leave at 100000 and 106000. A station at
  // 1500 gets 6000/2000×500+100000 = 101500 ticks. With no timed station after it, or two at one
  // position, it copies the earlier station. With none before it, it copies the later one.
  if (p < 0 && n < 0) return 0;
  if (p < 0) return st[n].deptime;
  if (n < 0 || st[n].position == st[p].position) return st[p].deptime;
  const long double t = static_cast<long double>(st[n].deptime - st[p].deptime) /
                            (st[n].position - st[p].position) * (st[i].position - st[p].position) +
                        st[p].deptime;
  return static_cast<int>(RoundHalfEven(t));
}

}  // namespace

int StartClockFor(const Drive& d, int i, bool driveStartAtFirst) {
  const auto& st = d.route.stations;
  if (i < 0 || i >= st.count) return 0;
  const StationData& s = st[i];
  const int dep = s.deptime != 0 ? s.deptime : InterpolatedDeptime(d.route, i);
  // Sound lengths convert at 30 ticks per second, so a 10 s departure sound starts the clock 300
  // ticks before departure.
  int t = dep - 30 * RouteSoundSeconds(d, s.depsound);
  if (!driveStartAtFirst) t -= 30 * RouteSoundSeconds(d, s.arrsound);
  return t;
}

std::string ClockTextFor(int ticks) {
  // Example: 111690 ticks gives hh 1, then 3723−3600 = 123 s, so mm 2 and ss 3, giving "01:02:03".
  const int hh = ticks / 108000;
  const int s = ticks / 30 - 3600 * hh;
  const int mm = s / 60;
  const int ss = s - 60 * mm;
  return Two(hh) + ":" + Two(mm) + ":" + Two(ss);
}

void timecalc(Drive& d, int ticks) {
  const int hh = ticks / 108000;
  // The seconds within the minute, worked out as in ClockTextFor. Between whole seconds the text
  // is left as it is.
  const int ss = ticks / 30 - 3600 * hh - 60 * ((ticks / 30 - 3600 * hh) / 60);
  if (ss == d.clock.lastClockSecond) return;
  d.clock.lastClockSecond = ss;
  d.clock.clockText = ClockTextFor(ticks);
}

void TimeCheckPoints(Drive& d) {
  const auto& rows = d.route.times;
  CalloutState& c = d.callouts;
  // Rows past the size of timeRowDue are never checked.
  for (int k = 0; k < rows.count && k < static_cast<int>(d.clock.timeRowDue.size()); ++k) {
    const TimeRow& r = rows[k];
    auto& due = d.clock.timeRowDue[static_cast<size_t>(k)];
    // Due only strictly inside the frame range, faster than 1 km/h and with at least 10000 cm
    // still to run.
    due = r.startFrame < d.video.videoFrame && d.video.videoFrame < r.endFrame &&
          d.motion.speedKmh > 1 && d.motion.remainingCm >= 10000;
    // While another call-out is pending, a due row posts nothing, so it posts on a later tick if
    // it is still due.
    if (!due || c.pendingCallout != CalloutState::kNone) continue;
    // Due again after a stop inside the range (or due at a second check
    // point): a new call-out, which the call-out key must not take for the
    // one it already gave.
    c.pendingCallout = kTimeCallout;
    c.lastCalloutCode = -1;
  }
}

void Timecheck(Drive& d, int t) {
  if (t != 0) return;
  const auto& rows = d.route.times;
  for (int k = 0; k < rows.count; ++k) {
    const TimeRow& r = rows[k];
    // Each row whose range holds the current frame is judged, so overlapping rows queue one
    // call-out each.
    if (r.startFrame < d.video.videoFrame && d.video.videoFrame < r.endFrame)
      Timekanko(d, r.scheduled, 1);
  }
}

int Timekanko(Drive& d, int yotei, int typ) {
  const long long late = static_cast<long long>(d.clock.clockTicks) - yotei;
  int entry = -1;
  // Within ±450 ticks gives entry 17 for stations and 18 for check points. Late by 2400 ticks (80
  // s) gives entry 12. More than 450 early, or more than 2400 late, queues nothing and returns −1.
  if (std::llabs(late) <= 450) {
    entry = typ == 0 ? 17 : 18;
  } else if (late > 450 && late <= 2400) {
    // Bands of 10 s from 20 s late: 451..600 is entry 6, 601..900 entry 7 ...
    entry = late <= 600 ? 6 : 6 + static_cast<int>((late - 601) / 300) + 1;
  }
  if (entry >= 0) kanko_queue_add(d, entry);
  return entry;
}

}  // namespace varnok
