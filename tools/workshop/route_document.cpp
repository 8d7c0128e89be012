/*
 * Keeps a route file as pairs of raw bytes and decoded UTF-8 text, one pair per line, next to the
 * editable `tables`. FromFile splits and decodes the bytes, fills the tables from the loader's
 * RouteData and snapshots them in `original_`. NewLine builds a document from a template file or
 * from built-in lines, then marks it `fresh_`. Compose copies the kept lines and, for each
 * workshop section in scan order, either replaces that section's span with freshly formatted lines
 * or inserts it before the next later section the file has. Bytes and Lines both go through
 * Compose, so each reflects the current tables.
 */
#include "route_document.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>

#include "calibration.h"
#include "data/CommonUtil.h"

namespace varnok::workshop {

namespace {

// Every tag of the route scan, in its order: a section the file lacks is
// written before the first later one it has.
const std::vector<std::string> kScanOrder = {
    "[LineName]", "[LineName2]", "[StartPos]", "[Staf]", "[Friction]", "[StafSwitch]",
    "[MovieStop]", "[MovieSwitch]", "[Speed_Signal]", "[DataName]", "[Perspective]",
    "[Pre_Train]", "[OneMan]", "[SoundData]", "[Monitor]", "[Announce]", "[KankoSound1]",
    "[KankoSound2]", "[Sound]", "[Sound2]", "[Doppler]", "[Tunnel]", "[Atten]", "[TunnelR]",
    "[Station]", "[StopSound]", "[Signal]", "[TrafficSignal]", "[Slope]", "[Sign]", "[Anim]",
    "[SignalKanko]", "[StationKanko]", "[SpeedLimit]", "[MaxSpeedCheck]", "[SpeedCheck1]",
    "[SpeedCheck2]", "[SpeedCheck3]", "[SignImageList]", "[SignalImageList]", "[OtherKanko]",
    "[LimitKanko]", "[AnimImageList]", "[TrafficSignalImageList]", "[SpeedUnit]", "[Cross]",
    "[Time]", "[Switch]"};

// Tables tied to the video of the route they come from: a new line starts
// them empty. [Pre_Train] and [Announce] have a header line first.
const std::vector<std::string> kVideoTables = {
    "[MovieSwitch]", "[Pre_Train]", "[Announce]", "[Sound]", "[Sound2]", "[Doppler]",
    "[Tunnel]", "[Atten]", "[StopSound]", "[TrafficSignal]", "[Anim]", "[SignalKanko]",
    "[StationKanko]", "[SpeedCheck1]", "[SpeedCheck2]", "[SpeedCheck3]", "[Time]", "[Switch]"};

// Sections whose span in FindIn is the tag line plus exactly one value line.
const std::vector<std::string> kSingleLine = {"[LineName]", "[LineName2]", "[StartPos]",
                                              "[DataName]"};

bool SingleLine(const std::string& tag) {
  return std::find(kSingleLine.begin(), kSingleLine.end(), tag) != kSingleLine.end();
}
// These two have one header line between the tag and the rows, so FindIn starts its search for the
// terminator one line later.
bool HasHeader(const std::string& tag) { return tag == "[Pre_Train]" || tag == "[Announce]"; }

// Comma-separated, with no trailing comma: {3,-1,40} gives "3,-1,40", and an empty list gives "".
std::string Join(const std::vector<int>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(fields[i]);
  }
  return text;
}

std::string Decimal(long double value) { return DecimalText(static_cast<double>(value), 4); }

// Tag line, one line per row, then "#". An empty table still yields two lines, so the section
// stays present in the file.
template <typename Row>
std::vector<std::string> List(const std::string& tagLine, const std::vector<Row>& rows,
                              const std::function<std::string(const Row&)>& format) {
  std::vector<std::string> lines{tagLine};
  for (const Row& r : rows) lines.push_back(format(r));
  lines.push_back("#");
  return lines;
}

// Formats one section from `t`. Compose calls this for both the current and the original tables
// and compares the results line for line, so two tables that format the same count as unchanged.
// Any tag outside WorkshopSections throws std::logic_error.
std::vector<std::string> SectionOf(const RouteTables& t, const std::string& tag) {
  if (tag == "[LineName]") return {tag, t.lineName};
  if (tag == "[LineName2]") return {tag, t.lineName2};
  if (tag == "[StartPos]") return {tag, std::to_string(t.startPos)};
  if (tag == "[DataName]") return {tag, t.videoName};
  if (tag == "[MovieStop]") {
    return List<int>("[MovieStop] 止まるフレーム", t.movieStops,
                     [](const int& f) { return std::to_string(f); });
  }
  if (tag == "[Station]") {
    return List<StationData>(
        "[Station] 駅名, 種類, フレーム, 許容(cm), 着音, 発音, 停車中の音, 発車時刻, 最高速度, "
        "パターン, ドア, 確率, 時間, 人, ドア音確率",
        t.stations, StationRow);
  }
  if (tag == "[Signal]") {
    return List<SignalData>(
        "[Signal] 25項目: 制御, 副0, 識別, 形式, 見え始め, 見え終わり, 警報点, 通過, 固定現示, "
        "時刻, 強制, 駅, 主x, 主y, 副1, x, y, 副2, x, y, 副0x, 副0y, 予備, 副1停止, 副2停止",
        t.signals, [](const SignalData& s) {
          return Join({s.kind, s.subPattern0, s.signalId, s.headType, s.viewStart, s.viewEnd,
                       s.warnFrame, s.passFrame, s.fixedAspect, s.fixedUntil, s.forcedAspect,
                       s.flagIndex, s.mainX, s.mainY, s.sub1Pattern, s.sub1X, s.sub1Y,
                       s.sub2Pattern, s.sub2X, s.sub2Y, s.sub0X, s.sub0Y, s.field23,
                       s.sub1StopPattern, s.sub2StopPattern});
        });
  }
  if (tag == "[Slope]") {
    return List<SlopeData>("[Slope] 勾配(‰), 始め, 終わり", t.slopes, [](const SlopeData& s) {
      // The gradient is held as an integer scaled by 10000: 125000 is written as the decimal of
      // 12.5.
      return Decimal(static_cast<long double>(s.gradient) / 10000) + "," +
             Join({s.startFrame, s.endFrame});
    });
  }
  if (tag == "[Sign]") {
    return List<SignRow>("[Sign] 表示, 始め, 終わり, 二段目", t.signs, [](const SignRow& s) {
      return Join({s.pattern, s.startFrame, s.endFrame, s.delay});
    });
  }
  if (tag == "[SpeedLimit]") {
    return List<SpeedLimitData>("[SpeedLimit] 制限, 喚呼, 種類, 始め, 終わり, 解除喚呼", t.limits,
                                [](const SpeedLimitData& l) {
                                  return Join({l.limit, l.calloutIndex, l.transmitterKind,
                                               l.startFrame, l.endFrame, l.releaseCallout});
                                });
  }
  if (tag == "[SpeedUnit]") {
    return List<SpeedUnitRow>(
        "[SpeedUnit] 始めのフレーム, 終わりのフレーム, 始めの速度, 終わりの速度", t.speedUnits,
        [](const SpeedUnitRow& r) {
          return Join({r.startFrame, r.endFrame}) + "," + Decimal(r.startSpeed) + "," +
                 Decimal(r.endSpeed);
        });
  }
  if (tag == "[Cross]") {
    return List<CrossRow>("[Cross] 表示, 喚呼, 始め, 終わり, 事象番号", t.crosses,
                          [](const CrossRow& c) {
                            return Join({c.pattern, c.calloutIndex, c.startFrame, c.endFrame,
                                         c.eventFlag});
                          });
  }
  throw std::logic_error("not a workshop section: " + tag);
}

// Copies only the first `count` entries of the fixed-size table; the slots after them are not part
// of the route.
template <typename T, int N>
std::vector<T> Rows(const FixedTable<T, N>& table) {
  return std::vector<T>(table.rows.begin(), table.rows.begin() + table.count);
}

RouteTables TablesOf(const RouteData& r) {
  RouteTables t;
  t.lineName = r.lineName;
  t.lineName2 = r.lineName2;
  t.videoName = r.videoDataName;
  t.startPos = r.startPos;
  t.movieStops = Rows(r.movieStop);
  t.stations = Rows(r.stations);
  t.signals = Rows(r.signals);
  t.limits = Rows(r.speedLimits);
  t.slopes = Rows(r.slopes);
  t.signs = Rows(r.signs);
  t.crosses = Rows(r.crosses);
  t.speedUnits.assign(r.speedUnits.begin(), r.speedUnits.end());
  return t;
}

// Lines end at CR LF, LF or a lone CR, as the loader reads them.
std::vector<std::string> SplitRaw(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A UTF-8 byte order mark sets `utf8_`, and Compose then writes text unencoded. SplitRaw does not
// strip these bytes, so they stay in the first raw line and Bytes writes them back.
bool HasBom(const std::vector<unsigned char>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

bool IsTag(const std::string& text) { return !text.empty() && text[0] == '['; }

}  // namespace

// Built once, on the first call. Filtering kScanOrder through the twelve tags in `ours` makes the
// result follow scan order whatever order `ours` lists them in. Compose depends on that order.
const std::vector<std::string>& WorkshopSections() {
  static const std::vector<std::string> sections = [] {
    const std::vector<std::string> ours = {"[LineName]", "[LineName2]", "[StartPos]",
                                           "[MovieStop]", "[DataName]", "[Station]",
                                           "[Signal]", "[Slope]", "[Sign]",
                                           "[SpeedLimit]", "[SpeedUnit]", "[Cross]"};
    std::vector<std::string> ordered;
    for (const std::string& tag : kScanOrder) {
      if (std::find(ours.begin(), ours.end(), tag) != ours.end()) ordered.push_back(tag);
    }
    return ordered;
  }();
  return sections;
}

// The name comes first, then 14 numbers, which gives the 15 columns named in the [Station] tag
// line.
std::string StationRow(const StationData& s) {
  return s.Name + "," +
         Join({s.trntype, s.Start, s.genkai, s.arrsound, s.depsound, s.bcksound, s.deptime,
               s.maxspeed, s.pattern, s.door, s.prob, s.time, s.person, s.doorprob});
}

// A new converter is opened and closed on each call. Each UTF-8 character becomes at most two
// CP932 bytes, so twice the input plus 4 is enough room. After conversion the string is cut to the
// bytes actually written (size minus `room`). A character CP932 lacks makes iconv return -1, which
// raises the error naming the text.
std::string EncodeCp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* src = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  char* dst = out.data();
  size_t room = out.size();
  const size_t rc = iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) {
    throw std::runtime_error("\"" + utf8 + "\" cannot be written in Shift_JIS");
  }
  out.resize(out.size() - room);
  return out;
}

RouteDocument RouteDocument::FromFile(const std::vector<unsigned char>& bytes,
                                      const RouteData& route) {
  RouteDocument doc;
  doc.utf8_ = HasBom(bytes);
  const std::vector<std::string> raw = SplitRaw(bytes);
  std::vector<std::string> text = DecodeDataLines(bytes);
  // Every later step indexes `raw` and `text` together, so they must have the same count. Each
  // per-line decode contributes its first line, or "" when it decodes to nothing.
  if (text.size() != raw.size()) {
    // Decoding line by line keeps the two in step whatever the bytes are.
    text.clear();
    for (const std::string& r : raw) {
      const auto one = DecodeDataLines(std::vector<unsigned char>(r.begin(), r.end()));
      text.push_back(one.empty() ? "" : one[0]);
    }
  }
  for (size_t i = 0; i < raw.size(); ++i) doc.lines_.push_back({raw[i], text[i]});
  doc.tables = TablesOf(route);
  // This snapshot decides what Compose rewrites: a section whose formatted lines still equal the
  // snapshot's is copied byte for byte.
  doc.original_ = doc.tables;
  return doc;
}

RouteDocument RouteDocument::NewLine(const std::optional<std::vector<unsigned char>>& templateBytes) {
  RouteDocument doc;
  if (templateBytes) {
    RouteData none;
    // An empty RouteData leaves the tables empty. The template's lines and its BOM state (`utf8_`)
    // carry over.
    doc = FromFile(*templateBytes, none);
    // Free text before the first section describes the template's line.
    while (!doc.lines_.empty() && !IsTag(doc.lines_.front().text)) doc.lines_.erase(doc.lines_.begin());
    // Each video-tied section the template has is cut down to its tag line, then "#". In between,
    // [Pre_Train] gets a "0,0" row, and [Announce] keeps its header line when the section had more
    // than the tag line.
    for (const std::string& tag : kVideoTables) {
      const auto span = doc.Find(tag);
      if (!span) continue;
      std::vector<Line> emptied{doc.lines_[span->begin]};
      if (tag == "[Pre_Train]") emptied.push_back({"0,0", "0,0"});
      if (tag == "[Announce]" && span->begin + 1 < span->end) emptied.push_back(doc.lines_[span->begin + 1]);
      emptied.push_back({"#", "#"});
      doc.lines_.erase(doc.lines_.begin() + static_cast<long>(span->begin),
                       doc.lines_.begin() + static_cast<long>(span->end));
      doc.lines_.insert(doc.lines_.begin() + static_cast<long>(span->begin), emptied.begin(),
                        emptied.end());
    }
  } else {
    // With no template, these are stored as lines with raw equal to text: [Friction] 0.3, five
    // [Speed_Signal] speeds closed by "#", and [OneMan] with two zeros.
    for (const char* text : {"[Friction]", "0.3", "[Speed_Signal] 現示ごとの速度", "0", "25", "45",
                             "75", "110", "#", "[OneMan]", "0", "0"}) {
      doc.lines_.push_back({text, text});
    }
  }
  // Free text placed before the first section. Its raw bytes are always the CP932 encoding of the
  // text.
  doc.lines_.insert(doc.lines_.begin(), Line{"", "varnok-workshop で作った路線ファイル"});
  doc.lines_.front().raw = EncodeCp932(doc.lines_.front().text);
  doc.fresh_ = true;
  // The tables start empty, and `fresh_` makes Compose write all twelve workshop sections even
  // though they equal `original_`.
  doc.tables = RouteTables{};
  doc.original_ = RouteTables{};
  return doc;
}

// Span of the last matching tag. Single-line kinds cover the tag plus one line. Every other kind
// runs through the first terminator line inclusive, or to the end of the file if none follows.
// Example: tag at 10, rows at 11–12, "#" at 13 gives {10, 14}. The end is clamped to the line
// count.
std::optional<RouteDocument::Span> RouteDocument::FindIn(const std::vector<Line>& lines,
                                                         const std::string& tag) {
  std::optional<size_t> at;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (TagMatches(lines[i].text, tag)) at = i;  // a repeated section: the loader keeps the last
  }
  if (!at) return std::nullopt;
  Span span{*at, *at + 1};
  if (SingleLine(tag) || tag == "[TunnelR]" || tag == "[Friction]" || tag == "[MaxSpeedCheck]") {
    span.end = std::min(lines.size(), *at + 2);
    return span;
  }
  size_t i = *at + 1 + (HasHeader(tag) ? 1 : 0);
  while (i < lines.size() && !IsTerminator(lines[i].text)) ++i;
  span.end = std::min(lines.size(), i + 1);
  return span;
}

std::optional<RouteDocument::Span> RouteDocument::Find(const std::string& tag) const {
  return FindIn(lines_, tag);
}

std::vector<std::string> RouteDocument::SectionLines(const std::string& tag) const {
  return SectionOf(tables, tag);
}

std::vector<RouteDocument::Line> RouteDocument::Compose() const {
  std::vector<Line> out = lines_;
  auto encode = [this](const std::string& text) { return utf8_ ? text : EncodeCp932(text); };
  // FindIn runs on `out` on each pass, because replacing an earlier section can change the line
  // count and shift every later span.
  for (const std::string& tag : WorkshopSections()) {
    const std::vector<std::string> now = SectionOf(tables, tag);
    const auto span = FindIn(out, tag);
    // The span is looked up before this check, but it is used only when the section is written.
    if (!fresh_ && now == SectionOf(original_, tag)) continue;
    std::vector<Line> written;
    for (const std::string& text : now) written.push_back({encode(text), text});
    if (span) {
      // A tag line that names its columns in the author's words keeps them.
      if (out[span->begin].text.size() > tag.size()) written.front() = out[span->begin];
      out.erase(out.begin() + static_cast<long>(span->begin), out.begin() + static_cast<long>(span->end));
      out.insert(out.begin() + static_cast<long>(span->begin), written.begin(), written.end());
      continue;
    }
    size_t at = out.size();
    auto self = std::find(kScanOrder.begin(), kScanOrder.end(), tag);
    for (auto later = self + 1; later != kScanOrder.end(); ++later) {
      if (const auto next = FindIn(out, *later)) {
        at = next->begin;
        break;
      }
    }
    out.insert(out.begin() + static_cast<long>(at), written.begin(), written.end());
  }
  return out;
}

// Each line, the last included, ends in CR LF. This can throw std::runtime_error from EncodeCp932
// through Compose.
std::vector<unsigned char> RouteDocument::Bytes() const {
  std::vector<unsigned char> bytes;
  for (const Line& line : Compose()) {
    bytes.insert(bytes.end(), line.raw.begin(), line.raw.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  return bytes;
}

// Also goes through Compose, so for a non-UTF-8 file it encodes too and can throw the same error
// as Bytes.
std::vector<std::string> RouteDocument::Lines() const {
  std::vector<std::string> lines;
  for (const Line& line : Compose()) lines.push_back(line.text);
  return lines;
}

}  // namespace varnok::workshop
