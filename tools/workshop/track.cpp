/*
 * Reads a GPS track from GPX or NMEA text into points whose times are seconds since 1970-01-01
 * UTC, and parses times the user types in the same scale. ReadTrack picks the format from the
 * text, ParseGpx or ParseNmea collects the timed points, and both end in Finish, which sorts the
 * points by time, drops repeated time stamps and requires two points. `hasElevation` is set only
 * when every timed point read had an altitude. Any failure surfaces as a TrackError prefixed with
 * the file path. DistanceMetres gives the great-circle distance between two points.
 */
#include "track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace varnok::workshop {

namespace {

// Returns false when the range runs past the end, so after a true result the caller may index
// those characters.
bool Digits(const std::string& s, size_t pos, size_t n) {
  if (pos + n > s.size()) return false;
  return std::all_of(s.begin() + static_cast<long>(pos), s.begin() + static_cast<long>(pos + n),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Callers check Digits first, so std::stoi sees only digits.
int Number(const std::string& s, size_t pos, size_t n) { return std::stoi(s.substr(pos, n)); }

// Days from 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(int y, int m, int d) {
  // Counting years from March puts the leap day last in the year. Check: 1970-01-01 gives y=1969,
  // era=4, yoe=369, doy=306, doe=135080, so 4·146097 + 135080 − 719468 = 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// hh:mm:ss[.fff] from `pos`; the position after it.
double TimeOfDay(const std::string& s, size_t& pos) {
  // Hours, minutes and seconds are each checked as two digits with ':' between them.
  if (!Digits(s, pos, 2) || s[pos + 2] != ':' || !Digits(s, pos + 3, 2) || s[pos + 5] != ':' ||
      !Digits(s, pos + 6, 2)) {
    throw TrackError("not a time: \"" + s + "\"");
  }
  double t = Number(s, pos, 2) * 3600.0 + Number(s, pos + 3, 2) * 60.0 + Number(s, pos + 6, 2);
  pos += 8;
  // A fraction may follow a '.' or a ',': "12:00:00.25" gives 43200.25, and `pos` ends after the
  // last digit. A separator with no digits adds 0.
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    size_t end = pos + 1;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    t += std::strtod(("0." + s.substr(pos + 1, end - pos - 1)).c_str(), nullptr);
    pos = end;
  }
  return t;
}

// Strips spaces, tabs, CR and LF from both ends; a string that is all whitespace gives "".
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The name must follow whitespace, so searching for "lat" skips a match inside a longer name.
// Spaces are allowed around '=', and the value may be in single or double quotes. A missing
// attribute gives "", which Decimal then rejects.
std::string Attribute(const std::string& tag, const std::string& name) {
  size_t pos = 0;
  while ((pos = tag.find(name, pos)) != std::string::npos) {
    const bool boundary = pos > 0 && (tag[pos - 1] == ' ' || tag[pos - 1] == '\t' ||
                                      tag[pos - 1] == '\n' || tag[pos - 1] == '\r');
    size_t eq = pos + name.size();
    while (eq < tag.size() && tag[eq] == ' ') ++eq;
    if (boundary && eq < tag.size() && tag[eq] == '=') {
      size_t q = eq + 1;
      while (q < tag.size() && tag[q] == ' ') ++q;
      if (q < tag.size() && (tag[q] == '"' || tag[q] == '\'')) {
        const size_t end = tag.find(tag[q], q + 1);
        if (end != std::string::npos) return tag.substr(q + 1, end - q - 1);
      }
    }
    pos += name.size();
  }
  return "";
}

// The text of the first <name>...</name> inside `body` ("" when absent).
std::string Element(const std::string& body, const std::string& name) {
  const size_t open = body.find("<" + name);
  if (open == std::string::npos) return "";
  const size_t start = body.find('>', open);
  if (start == std::string::npos) return "";
  const size_t end = body.find("</" + name, start);
  if (end == std::string::npos) return "";
  return Trim(body.substr(start + 1, end - start - 1));
}

// The whole text must be a finite number: "", "12.5x" and "inf" all throw.
double Decimal(const std::string& text, const char* what) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) {
    throw TrackError(std::string("not a number for ") + what + ": \"" + text + "\"");
  }
  return v;
}

// The sort is stable, so among equal time stamps the point read first stays first, and std::unique
// keeps that one.
void Finish(Track& track) {
  std::stable_sort(track.points.begin(), track.points.end(),
                   [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; });
  // A repeated time stamp (a logger's duplicate) says nothing new.
  track.points.erase(std::unique(track.points.begin(), track.points.end(),
                                 [](const TrackPoint& a, const TrackPoint& b) {
                                   return a.time == b.time;
                                 }),
                     track.points.end());
  if (track.points.size() < 2) throw TrackError("the track holds fewer than two timed points");
}

// ddmm.mmmm with its hemisphere letter, in degrees.
double NmeaDegrees(const std::string& value, const std::string& hemisphere, int degreeDigits) {
  if (value.size() < static_cast<size_t>(degreeDigits) + 2) throw TrackError("bad position");
  const double degrees = Decimal(value.substr(0, static_cast<size_t>(degreeDigits)), "degrees");
  const double minutes = Decimal(value.substr(static_cast<size_t>(degreeDigits)), "minutes");
  const double v = degrees + minutes / 60.0;
  return hemisphere == "S" || hemisphere == "W" ? -v : v;
}

// std::getline drops a trailing empty field, so one is added back: "a,,b," gives "a", "", "b", "".
std::vector<std::string> Fields(const std::string& sentence) {
  std::vector<std::string> fields;
  std::stringstream in(sentence);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!sentence.empty() && sentence.back() == ',') fields.push_back("");
  return fields;
}

// The sentence without '$' and checksum, or "" when its checksum is wrong.
std::string CheckedSentence(const std::string& line) {
  const size_t dollar = line.find('$');
  if (dollar == std::string::npos) return "";
  std::string body = Trim(line.substr(dollar + 1));
  const size_t star = body.find('*');
  if (star == std::string::npos) return body;
  unsigned sum = 0;
  for (size_t i = 0; i < star; ++i) sum ^= static_cast<unsigned char>(body[i]);
  const unsigned given = static_cast<unsigned>(std::strtoul(body.substr(star + 1, 2).c_str(), nullptr, 16));
  return sum == given ? body.substr(0, star) : "";
}

}  // namespace

// A bare "hh:mm:ss" returns seconds of the day only. A dated form returns seconds since 1970 in
// UTC: the date goes through DaysFromCivil, then the time of day is added, then any offset is
// removed.
double ParseTime(const std::string& raw) {
  const std::string s = Trim(raw);
  size_t pos = 0;
  if (Digits(s, 0, 2) && s.size() >= 8 && s[2] == ':') return TimeOfDay(s, pos);
  if (!Digits(s, 0, 4) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2) || s[7] != '-' ||
      !Digits(s, 8, 2) || (s[10] != 'T' && s[10] != ' ')) {
    throw TrackError("not a time: \"" + s + "\"");
  }
  const long days = DaysFromCivil(Number(s, 0, 4), Number(s, 5, 2), Number(s, 8, 2));
  pos = 11;
  double t = static_cast<double>(days) * 86400.0 + TimeOfDay(s, pos);
  if (pos == s.size()) return t;
  if (s[pos] == 'Z' && pos + 1 == s.size()) return t;
  // Accepts +hh, +hhmm or +hh:mm, and the offset is subtracted to reach UTC: "+05:30" takes away
  // 19800 s.
  if ((s[pos] == '+' || s[pos] == '-') && Digits(s, pos + 1, 2)) {
    const int sign = s[pos] == '+' ? 1 : -1;
    int minutes = 0;
    if (pos + 3 < s.size()) {
      const size_t m = s[pos + 3] == ':' ? pos + 4 : pos + 3;
      if (!Digits(s, m, 2) || m + 2 != s.size()) throw TrackError("not a time: \"" + s + "\"");
      minutes = Number(s, m, 2);
    }
    return t - sign * (Number(s, pos + 1, 2) * 3600.0 + minutes * 60.0);
  }
  throw TrackError("not a time: \"" + s + "\"");
}

// Each step takes whichever of <trkpt and <rtept comes first after `pos`. Points without a <time>
// are dropped before they can affect `hasElevation`.
Track ParseGpx(const std::string& text) {
  Track track;
  bool allElevations = true;
  size_t pos = 0;
  for (;;) {
    size_t open = text.find("<trkpt", pos);
    const size_t route = text.find("<rtept", pos);
    open = std::min(open, route);
    if (open == std::string::npos) break;
    const size_t tagEnd = text.find('>', open);
    if (tagEnd == std::string::npos) break;
    const std::string tag = text.substr(open, tagEnd - open);
    std::string body;
    pos = tagEnd + 1;
    // `tag` stops before the '>', so a self-closing point ends in '/' and has no body to search.
    if (tag.empty() || tag.back() != '/') {
      const std::string close = text.compare(open, 6, "<trkpt") == 0 ? "</trkpt" : "</rtept";
      const size_t end = text.find(close, pos);
      if (end == std::string::npos) throw TrackError("a track point is not closed");
      body = text.substr(pos, end - pos);
      pos = end;
    }
    const std::string time = Element(body, "time");
    if (time.empty()) continue;  // an untimed point cannot be placed on the video
    TrackPoint p;
    p.lat = Decimal(Attribute(tag, "lat"), "lat");
    p.lon = Decimal(Attribute(tag, "lon"), "lon");
    p.time = ParseTime(time);
    const std::string ele = Element(body, "ele");
    if (ele.empty()) {
      allElevations = false;
    } else {
      p.ele = Decimal(ele, "ele");
    }
    track.points.push_back(p);
  }
  track.hasElevation = allElevations && !track.points.empty();
  Finish(track);
  return track;
}

// RMC sentences supply position and date, and are used only with status "A" and a six-digit ddmmyy
// date (year 2000+yy). GGA sentences supply altitude, and are skipped when the fix quality is "0"
// or the altitude is empty. The two are joined on time of day in milliseconds.
Track ParseNmea(const std::string& text) {
  std::map<long long, double> elevations;  // by time of day in ms
  struct Fix {
    long long dayMs;
    TrackPoint point;
  };
  std::vector<Fix> fixes;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string sentence = CheckedSentence(line);
    if (sentence.size() < 5) continue;
    const std::string type = sentence.substr(2, 3);
    const std::vector<std::string> f = Fields(sentence);
    try {
      if (type == "RMC" && f.size() >= 10 && f[2] == "A" && f[9].size() == 6) {
        size_t p = 0;
        // Example: "093012.50" becomes "09:30:12.50", which is 34212.5 s and the key 34212500.
        const std::string hms = f[1].substr(0, 2) + ":" + f[1].substr(2, 2) + ":" + f[1].substr(4);
        const double tod = TimeOfDay(hms, p);
        const int day = Number(f[9], 0, 2);
        const int month = Number(f[9], 2, 2);
        const int year = 2000 + Number(f[9], 4, 2);
        TrackPoint point;
        point.time = static_cast<double>(DaysFromCivil(year, month, day)) * 86400.0 + tod;
        point.lat = NmeaDegrees(f[3], f[4], 2);
        point.lon = NmeaDegrees(f[5], f[6], 3);
        fixes.push_back({std::llround(tod * 1000), point});
      } else if (type == "GGA" && f.size() >= 10 && !f[9].empty() && f[6] != "0") {
        size_t p = 0;
        const std::string hms = f[1].substr(0, 2) + ":" + f[1].substr(2, 2) + ":" + f[1].substr(4);
        elevations[std::llround(TimeOfDay(hms, p) * 1000)] = Decimal(f[9], "altitude");
      }
    } catch (const std::exception&) {
      // A garbled sentence from the receiver: the next one will do.
    }
  }
  Track track;
  // Elevation counts only if every RMC fix has a GGA altitude at exactly the same millisecond.
  bool allElevations = !fixes.empty();
  for (Fix& fix : fixes) {
    const auto ele = elevations.find(fix.dayMs);
    if (ele == elevations.end()) {
      allElevations = false;
    } else {
      fix.point.ele = ele->second;
    }
    track.points.push_back(fix.point);
  }
  track.hasElevation = allElevations;
  Finish(track);
  return track;
}

// GPX is tested first: "<gpx" or "<trkpt" anywhere in the text wins over "$G". Every exception,
// parse errors included, is thrown again as a TrackError with the path in front.
Track ReadTrack(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw TrackError(path + ": cannot be read");
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string text = buffer.str();
  try {
    if (text.find("<gpx") != std::string::npos || text.find("<trkpt") != std::string::npos) {
      return ParseGpx(text);
    }
    if (text.find("$G") != std::string::npos) return ParseNmea(text);
    throw TrackError("neither GPX nor NMEA");
  } catch (const std::exception& e) {
    throw TrackError(path + ": " + e.what());
  }
}

// Haversine distance on a sphere of the mean Earth radius. Clamping sqrt(h) to 1 keeps rounding
// from taking asin out of its domain.
double DistanceMetres(const TrackPoint& a, const TrackPoint& b) {
  constexpr double kEarthRadius = 6371008.8;
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  const double dLat = (b.lat - a.lat) * kRad;
  const double dLon = (b.lon - a.lon) * kRad;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.lat * kRad) * std::cos(b.lat * kRad) * std::sin(dLon / 2) *
                       std::sin(dLon / 2);
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

}  // namespace varnok::workshop
