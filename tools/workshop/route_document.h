// A route file as the workshop edits it: the sections it places things in
// are tables it writes anew; every other line (sections it does not edit,
// comments, free text) is kept byte for byte, and a section whose table did
// not change is kept as it was too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/route.h"

namespace varnok::workshop {

// What the workshop places and calibrates, in the loader's own records.
struct RouteTables {
  std::string lineName;   // [LineName]
  std::string lineName2;  // [LineName2]
  std::string videoName;  // [DataName]: the video in the settings' folder, without ".avi"
  int startPos = 0;       // [StartPos]
  std::vector<int> movieStops;
  std::vector<StationData> stations;
  std::vector<SignalData> signals;
  std::vector<SpeedLimitData> limits;
  std::vector<SlopeData> slopes;
  std::vector<SignRow> signs;
  std::vector<CrossRow> crosses;
  std::vector<SpeedUnitRow> speedUnits;
};

// The sections the workshop writes, in the order of the route scan.
const std::vector<std::string>& WorkshopSections();

class RouteDocument {
 public:
  // An existing route file: its lines, and its tables as `route` (the
  // program's loader read it) holds them.
  static RouteDocument FromFile(const std::vector<unsigned char>& bytes, const RouteData& route);
  // A new line in a data folder whose route file `templateBytes` lends it
  // its pictures, sounds and settings; every table tied to that route's video
  // starts empty. Without a template: the sections a drive needs, empty.
  static RouteDocument NewLine(const std::optional<std::vector<unsigned char>>& templateBytes);

  RouteTables tables;

  // The file: kept lines as they were, the workshop's sections where their
  // tables changed. Shift_JIS (UTF-8 if the file was) with CR LF. Raises
  // std::runtime_error naming a text that Shift_JIS cannot hold.
  std::vector<unsigned char> Bytes() const;
  // The same as decoded lines, for looking at.
  std::vector<std::string> Lines() const;

  // The lines the workshop writes for `tag` from the current tables.
  std::vector<std::string> SectionLines(const std::string& tag) const;

 private:
  struct Line {
    std::string raw;   // bytes as in the file, without the line break
    std::string text;  // UTF-8
  };
  // Where a section lies in `lines_`: the tag line and one past its last line.
  struct Span {
    size_t begin = 0;
    size_t end = 0;
  };
  static std::optional<Span> FindIn(const std::vector<Line>& lines, const std::string& tag);
  std::optional<Span> Find(const std::string& tag) const;
  std::vector<Line> Compose() const;

  std::vector<Line> lines_;
  bool utf8_ = false;
  // A new line: every workshop section is written, changed or not.
  bool fresh_ = false;
  // The tables as the file had them: a section whose lines come out the same
  // is not rewritten.
  RouteTables original_;
};

// UTF-8 to CP932; std::runtime_error naming the text when it cannot be.
std::string EncodeCp932(const std::string& utf8);

// The cells of one row as written, and the column names of each section.
std::string StationRow(const StationData& s);

}  // namespace varnok::workshop
