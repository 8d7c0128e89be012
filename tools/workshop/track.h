// A recorded GPS track: GPX from a navigation app, or the NMEA sentences a
// dash camera writes beside its video.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace varnok::workshop {

struct TrackPoint {
  double time = 0;  // seconds since 1970-01-01 UTC
  double lat = 0;   // degrees
  double lon = 0;
  double ele = 0;  // metres; meaningful only when the track has elevations
};

struct Track {
  std::vector<TrackPoint> points;  // ascending time
  bool hasElevation = false;
};

struct TrackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "2026-05-01T09:30:12Z", with fractions of a second and a "+09:00" offset
// allowed; also the time of day "09:30:12.5" alone (seconds since midnight).
// Raises TrackError for anything else.
double ParseTime(const std::string& text);

// The <trkpt> (or <rtept>) points of a GPX document.
Track ParseGpx(const std::string& text);
// $..RMC sentences give time, date and place; $..GGA the elevation.
Track ParseNmea(const std::string& text);
// Either kind, told apart by its contents. Raises TrackError with the reason
// when the file cannot be read or holds fewer than two timed points.
Track ReadTrack(const std::string& path);

// Great-circle distance in metres.
double DistanceMetres(const TrackPoint& a, const TrackPoint& b);

}  // namespace varnok::workshop
