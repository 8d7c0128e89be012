// The headless cost of a simulated second of an automatic drive must not grow
// with the line: the small demo's RapidExp1 as shipped, the same line ten
// times over end to end (ten times the stations, signals, gradients, limits
// and the rest, each copy half an hour later in the timetable), and the long
// line with 100 stations and a few hundred speed limits. Each drive runs the
// same 250 simulated seconds from the first station (the shipped line's run
// reaches its terminus at 272 s), and the CPU time per simulated second is
// compared, the lines taken in turn so that a shared machine's load falls on
// each alike.
// Goal: the long lines within 1.2 x the shipped one. The demo data set comes
// from VARNOK_DEMO_DIR, else <build>/demo-small; VARNOK_KEEP_LINES=DIR keeps
// the data sets there (to drive them with the program itself).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "headless_drive.h"

namespace varnok::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRoute = "line_RapidExp1.dat";
constexpr const char* kTrain = "train_1000.dat";
constexpr int kCopies = 10;
constexpr long double kSeconds = 250;
// Each copy's timetable runs this many clock ticks (1/30 s) after the last.
constexpr long long kCopyTicks = 30 * 60 * 30;

// What a number in a row is, and so how it moves in the next copy.
enum class Kind { Frame, Clock, Station, Signal };
using Fields = std::vector<std::pair<int, Kind>>;  // 1-based field, kind

// The list sections copied, and their fields that name frames, clock times,
// stations or signal rows. Sections left out (the preceding train, the
// signal call-outs, the sound lists) stay as in the first copy.
const std::map<std::string, Fields>& CopiedSections() {
  static const std::map<std::string, Fields> sections{
      {"[Sound]", {{2, Kind::Frame}, {3, Kind::Frame}}},
      {"[Sound2]", {{2, Kind::Station}, {3, Kind::Station}}},
      {"[Doppler]", {{2, Kind::Frame}}},
      {"[Tunnel]", {{1, Kind::Frame}, {2, Kind::Frame}}},
      {"[Atten]", {{1, Kind::Frame}, {2, Kind::Frame}}},
      {"[Station]", {{3, Kind::Frame}, {8, Kind::Clock}}},
      {"[Signal]",
       {{5, Kind::Frame},
        {6, Kind::Frame},
        {7, Kind::Frame},
        {8, Kind::Frame},
        {10, Kind::Clock},
        {12, Kind::Station}}},
      {"[StationKanko]", {{1, Kind::Station}}},
      {"[TrafficSignal]",
       {{1, Kind::Frame},
        {2, Kind::Frame},
        {3, Kind::Frame},
        {22, Kind::Frame},
        {23, Kind::Frame}}},
      {"[Slope]", {{2, Kind::Frame}, {3, Kind::Frame}}},
      {"[Sign]", {{2, Kind::Frame}, {3, Kind::Frame}}},
      {"[Anim]", {{1, Kind::Frame}, {2, Kind::Frame}}},
      {"[SpeedLimit]", {{4, Kind::Frame}, {5, Kind::Frame}}},
      {"[SpeedCheck1]", {{3, Kind::Frame}, {4, Kind::Signal}}},
      {"[SpeedCheck2]", {{3, Kind::Frame}, {4, Kind::Frame}}},
      {"[SpeedCheck3]", {{3, Kind::Frame}, {4, Kind::Frame}}},
      {"[SpeedUnit]", {{1, Kind::Frame}, {2, Kind::Frame}}},
      {"[Cross]", {{3, Kind::Frame}, {4, Kind::Frame}}},
      {"[Time]", {{1, Kind::Frame}, {2, Kind::Frame}, {3, Kind::Clock}}},
      {"[Switch]", {{1, Kind::Frame}}},
      {"[Announce]", {{3, Kind::Station}}},
  };
  return sections;
}

std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t next; (next = text.find(by, at)) != std::string::npos; at = next + by.size()) {
    parts.push_back(text.substr(at, next - at));
  }
  parts.push_back(text.substr(at));
  return parts;
}

std::string Join(const std::vector<std::string>& parts, const std::string& by) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? by : "") + parts[i];
  return text;
}

std::string Tag(const std::string& line) {
  return line.starts_with("[") ? line.substr(0, line.find(']') + 1) : "";
}

struct Shift {
  long long frames = 0;
  long long ticks = 0;
  long long stations = 0;
  long long signals = 0;
};

std::string Shifted(const std::string& row, const Fields& fields, const Shift& by) {
  std::vector<std::string> f = Split(row, ",");
  for (const auto& [field, kind] : fields) {
    if (field > static_cast<int>(f.size())) continue;
    std::string& value = f[static_cast<size_t>(field) - 1];
    const long long v = std::atoll(value.c_str());
    const long long add = kind == Kind::Frame     ? by.frames
                          : kind == Kind::Clock   ? (v != 0 ? by.ticks : 0)
                          : kind == Kind::Station ? by.stations
                                                  : (v != 0 ? by.signals : 0);
    value = std::to_string(v + add);
  }
  return Join(f, ",");
}

// The rows of every list section, by tag (the header rows of [Announce] and
// comment rows included).
std::map<std::string, std::vector<std::string>> Rows(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<std::string>> rows;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string tag = Tag(lines[i]);
    if (!CopiedSections().contains(tag) && tag != "[MovieStop]") continue;
    for (++i; i < lines.size() && !lines[i].starts_with("#"); ++i) rows[tag].push_back(lines[i]);
  }
  return rows;
}

// `route` driven `copies` times end to end; with `extraStations` passing
// points after its end and `extraLimits` limits of 120 km/h (no lower than
// the train's top speed, so that the drive stays the same) along each copy.
std::string LongLine(const std::string& route, int copies, int extraStations, int extraLimits) {
  const std::vector<std::string> lines = Split(route, "\r\n");
  auto rows = Rows(lines);
  const long long length = std::atoll(Split(rows["[SpeedUnit]"].back(), ",")[1].c_str());
  const long long stations = static_cast<long long>(rows["[Station]"].size());
  const long long signals = static_cast<long long>(rows["[Signal]"].size());

  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [tag, fields] : CopiedSections()) {
    for (int k = 0; k < copies; ++k) {
      const Shift by{k * length, k * kCopyTicks, k * stations, k * signals};
      for (const std::string& row : rows[tag]) {
        const bool header = tag == "[Announce]" && &row == &rows[tag].front();
        if (row.starts_with(";") || header) {
          if (k == 0) out[tag].push_back(row);
          continue;
        }
        out[tag].push_back(Shifted(row, fields, by));
      }
    }
  }
  for (const std::string& stop : rows["[MovieStop]"]) {
    out["[MovieStop]"].push_back(std::to_string(std::atoll(stop.c_str()) + (copies - 1) * length));
  }
  const long long end = copies * length;
  for (int j = 0; j < extraStations; ++j) {
    out["[Station]"].push_back("P" + std::to_string(j) + ",1," +
                               std::to_string(end + 50 * (j + 1)) +
                               ",200,0,0,0,0,95,0,0,0,0,0,100");
  }
  if (extraStations > 0) {
    out["[SpeedUnit]"].push_back(std::to_string(end) + "," +
                                 std::to_string(end + 50 * (extraStations + 1)) + ",60,60");
  }
  for (int k = 0; k < copies; ++k) {
    for (int j = 0; j < extraLimits; ++j) {
      const long long from = k * length + length * j / extraLimits;
      out["[SpeedLimit]"].push_back("120,0,0," + std::to_string(from) + "," +
                                    std::to_string(from + length / extraLimits / 2) + ",0");
    }
  }

  std::vector<std::string> written;
  for (size_t i = 0; i < lines.size(); ++i) {
    written.push_back(lines[i]);
    const std::string tag = Tag(lines[i]);
    if (!out.contains(tag)) continue;
    for (++i; i < lines.size() && !lines[i].starts_with("#"); ++i) {
    }
    for (const std::string& row : out[tag]) written.push_back(row);
    if (i < lines.size()) written.push_back(lines[i]);
  }
  return Join(written, "\r\n");
}

// The demo data set with another route file and a video ten times its
// length (the frames beyond the file are never decoded).
struct LineDataSet {
  fs::path dir;
  bool keep = false;
  LineDataSet(const std::string& demo, const std::string& name, const std::string& route) {
    if (const char* where = std::getenv("VARNOK_KEEP_LINES")) {
      dir = fs::path(where) / name;
      fs::remove_all(dir);
      fs::create_directories(dir);
      keep = true;
    } else {
      char temp[] = "/tmp/varnok-line-XXXXXX";
      dir = mkdtemp(temp);
    }
    for (const auto& entry : fs::directory_iterator(demo)) {
      const fs::path file = entry.path().filename();
      if (file != kRoute && file != "tessaron.dat") fs::create_symlink(entry.path(), dir / file);
    }
    std::ofstream(dir / kRoute, std::ios::binary) << route;
    std::ifstream in(demo + "tessaron.dat", std::ios::binary);
    std::string settings{std::istreambuf_iterator<char>(in), {}};
    const size_t disp = settings.find("[Disp]");
    const size_t line = settings.find("\r\n", disp) + 2;
    const size_t comma = settings.find(',', line);
    const size_t eol = settings.find("\r\n", line);
    settings.replace(comma + 1, eol - comma - 1, std::to_string(kCopies));
    std::ofstream(dir / "tessaron.dat", std::ios::binary) << settings;
  }
  ~LineDataSet() {
    if (!keep) fs::remove_all(dir);
  }
  std::string Dir() const { return dir.string() + "/"; }
};

std::string ReadRoute(const std::string& demo) {
  std::ifstream in(demo + kRoute, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void BM_CostPerSecondByLineLength(benchmark::State& state) {
  const std::string demo = DemoDir();
  if (!fs::exists(demo + kRoute)) {
    state.SkipWithError(("no demo data in " + demo).c_str());
    return;
  }
  const std::string route = ReadRoute(demo);
  const LineDataSet shipped(demo, "shipped", LongLine(route, 1, 0, 0));
  const LineDataSet tenfold(demo, "tenfold", LongLine(route, kCopies, 0, 0));
  const int stations =
      100 - kCopies * static_cast<int>(Rows(Split(route, "\r\n"))["[Station]"].size());
  const LineDataSet busy(demo, "busy", LongLine(route, kCopies, stations, 28));
  const LineDataSet* sets[] = {&shipped, &tenfold, &busy};
  double cpu[3] = {};
  long double simulated[3] = {};
  int stationRows[3] = {};
  int limitRows[3] = {};
  bool ended = false;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      HeadlessDrive drive(sets[i]->Dir(), kRoute, kTrain);
      cpu[i] += drive.Run(kSeconds);
      simulated[i] += drive.simulated;
      stationRows[i] = drive.form->drive().route.stations.count;
      limitRows[i] = drive.form->drive().route.speedLimits.count;
      ended |= drive.form->drive().stations.runEnded != 0;
    }
  }
  double perSecond[3];
  for (int i = 0; i < 3; ++i) perSecond[i] = cpu[i] / static_cast<double>(simulated[i]);
  state.counters["shipped_us_per_s"] = perSecond[0] * 1e6;
  state.counters["tenfold_us_per_s"] = perSecond[1] * 1e6;
  state.counters["busy_us_per_s"] = perSecond[2] * 1e6;
  state.counters["tenfold_ratio"] = perSecond[1] / perSecond[0];
  state.counters["busy_ratio"] = perSecond[2] / perSecond[0];
  state.counters["shipped_x"] = 1 / perSecond[0];
  state.counters["busy_x"] = 1 / perSecond[2];
  state.counters["busy_stations"] = stationRows[2];
  state.counters["busy_limits"] = limitRows[2];
  state.counters["tenfold_stations"] = stationRows[1];
  // A run that reached its end would have stood for the rest.
  if (ended) state.SkipWithError("a drive reached the end of its line");
}
BENCHMARK(BM_CostPerSecondByLineLength)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace varnok::bench
