// The cab video follows the train: the frame advance from the speed, the
// choice and decoding of the frame to show, the movie stops, the recorded-speed
// calibration, and the switches to station and section clips and back.
#pragma once

#include <string>

namespace varnok {

struct Drive;
struct Picture;

// videoFolder + videoDataName + ".avi", as messages name it.
std::string MainVideoPath(const Drive& d);
// The set-up message for an OpenVideo result; "" for 0 and unknown codes.
std::string OpenVideoMessage(int code, const std::string& path);

// Drive set-up: opens the main video, shows a failure's message through the
// window, and puts playback at the start frame. Returns the OpenVideo code.
int OpenCabVideo(Drive& d);
// After the drive's start state is set: a main video cut short, or a start
// station beyond its end, is one line in the protection log and on stderr.
// The drive runs on.
void ReportVideoFaults(Drive& d);

// The idle step, before drawing, in this order.
void AdvanceVideoFrame(Drive& d);
// Decodes the frame the mode calls for into frameBitmap when it differs from
// the one shown, and copies a changed picture into `videoSurface` (nothing
// happens without a surface; a reader that decodes no pictures leaves the
// surface as it is, though the cab view still takes the frame as new).
void ShowVideoFrame(Drive& d, Picture* videoSurface);
// A decoded frame onto the video surface: whole when they are of a size (the
// reader makes frames at the surface's size), else at the top left.
void LayFrameOnSurface(const Picture& frame, Picture& surface);
void MovieStops(Drive& d);

// The physics step: the recorded speed and the odometer re-synchronisation at
// calibration rows, then the station clip's own clock.
void CalibrationLookup(Drive& d);
void AdvanceStationClip(Drive& d);

// The 100 ms schedule. A recorded speed of 0 becomes 1.
void RecordedSpeedFloor(Drive& d);
// Starts and ends station and section clips. False when the rest of this
// timer tick must be skipped.
bool VideoSwitchTick(Drive& d);

// Moves to a station and restores: back to the main video when a clip plays,
// turn-back and every switch's "done" cleared. The caller sets videoFrame.
void ReturnToMainVideo(Drive& d);

// BackSpace: standing within the 200 frames before the first movie stop, turn
// back past it so that the stop guards backward running.
void TurnBack(Drive& d);

}  // namespace varnok
