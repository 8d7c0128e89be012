// From a video and what is known of its run (a GPS track, kilometre posts, a
// constant speed) to the route file's [SpeedUnit] and [Slope] rows. No
// window and no file: plain numbers in, rows out.
#pragma once

#include <string>
#include <vector>

#include "track.h"

namespace varnok::workshop {

// The run of the camera train over every frame of its video.
struct FrameProfile {
  double fps = 30;          // frames per second of the video itself
  std::vector<double> cm;   // distance from frame 0, per frame
  std::vector<double> kmh;  // speed, per frame
  std::vector<double> ele;  // elevation in metres, per frame; empty when unknown
  int Frames() const { return static_cast<int>(cm.size()); }
};

// Frame `syncFrame` was filmed at track time `syncTime` (seconds, the
// track's clock). Distances and speeds follow the track smoothly (exact at
// its points); frames before or after the track stand at its ends. Raises
// TrackError when the track has fewer than two points or no frame lies
// within it.
FrameProfile ProfileFromTrack(const Track& track, int syncFrame, double syncTime, double fps,
                              int frameCount);

// A frame with its known distance (a kilometre post seen on the video).
struct DistanceMark {
  int frame = 0;
  double metres = 0;
};
// Linear between marks, and beyond the first and last mark at the speed of
// the nearest pair. Raises TrackError with fewer than two marks, two marks
// on one frame, or a distance that goes back.
FrameProfile ProfileFromMarks(std::vector<DistanceMark> marks, double fps, int frameCount);

// Frames first..last run at a constant speed; the distances after them move
// with it. Clamped to the video.
void SetConstantSpeed(FrameProfile& profile, int first, int last, double kmh);

// One [SpeedUnit] row in the settings' frame rate.
struct SpeedRow {
  int startFrame = 0;
  int endFrame = 0;
  double startKmh = 0;
  double endKmh = 0;
};
struct SpeedRowsResult {
  std::vector<SpeedRow> rows;
  double tolerance = 0;  // the largest speed error allowed, as a share
};
// Rows of linearly changing speed, merged into as few as keep every frame's
// speed within `tolerance` of the profile (and within 0.05 km/h near a
// stand), each row's distance within a fifth of it. The program plays the video at videoFrameRate x speed / recorded
// speed frames a second and divides distances by videoFrameRate, so a video
// filmed at another rate than the settings' gets its speeds scaled by
// settingsFps / profile.fps: distances and playback then come out right.
// Past `maxRows` the tolerance is loosened until the rows fit.
SpeedRowsResult SpeedRows(const FrameProfile& profile, int settingsFps, double tolerance = 0.01,
                          int maxRows = 30000);

// One [Slope] row.
struct SlopeRow {
  double perMille = 0;  // positive uphill
  int startFrame = 0;
  int endFrame = 0;
};
// Gradients from the profile's elevations, smoothed over `smoothMetres`,
// merged into stretches of one gradient (within 1 % or 0.5 per mille) of at
// least `minMetres`; at most `maxRows`. Empty without elevations.
std::vector<SlopeRow> SlopeRows(const FrameProfile& profile, double smoothMetres = 100,
                                double minMetres = 50, int maxRows = 501);

// The sections as the route file writes them: tag line with the columns
// named, rows, terminator.
std::vector<std::string> SpeedUnitSection(const std::vector<SpeedRow>& rows);
std::vector<std::string> SlopeSection(const std::vector<SlopeRow>& rows);

// Decimal text without needless trailing zeros ("55.93", "60", "-2.5").
std::string DecimalText(double value, int decimals);

}  // namespace varnok::workshop
