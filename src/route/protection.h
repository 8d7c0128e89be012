// Train protection: the warning-point system (type 0), the speed-pattern
// systems ATS-P, ATS-PT and D-ATS-P (type 1), cab signalling (type 2), the
// route's speed checks and the look-ahead of limits and check points. It
// never brakes directly: it raises ebLatchA / ebLatchC and calls
// masconupdate.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varnok {

struct Drive;
struct InterventionFacts;
struct ProtectionLogLine;
struct RouteData;

// The check speed a signal picture gives by the route's aspect speeds: 0 for
// a stop picture, -1 for a picture that gives none.
int CheckSpeedOfPicture(const RouteData& route, int picture);

// Warning point and passing of signal `row`; run by UpdateSignals for each
// signal while a type 0 or 1 protection is on.
void SignalCheck(Drive& d, int row);

// The protection step of each timer tick, after UpdateSignals: line speed,
// the type's own supervision, the alarm timer, speed checks, the
// protection-off warning and the look-ahead.
void TrainProtection(Drive& d);

void WarningPointSystem(Drive& d);
void CabSignalCheck(Drive& d);
void PatternSystem(Drive& d);
void SpeedChecks(Drive& d);
void UpcomingLimits(Drive& d);

// The pattern transmitter windows: true when `cm` before the target lies
// inside one of them.
bool InTransmitterWindow(long double cm);

// Appends a line to the protection log; a line the last tick wrote too
// counts up its copy instead.
void ProtectionMessage(Drive& d, const std::string& text);
// Drops the oldest lines so that `adding` more fit under the log's limit.
void KeepLogLines(std::vector<ProtectionLogLine>& log, size_t adding);

// The protection has raised ebLatchA (`emergency`) or ebLatchC: logs why,
// and keeps it for the guidance line while that demand holds.
void RecordIntervention(Drive& d, bool emergency, const InterventionFacts& facts);
void RecordIntervention(Drive& d, bool emergency, const std::string& message);

}  // namespace varnok
