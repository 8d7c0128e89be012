#include "data/route.h"

#include <array>
#include <functional>
#include <optional>
#include <tuple>

#include "data/CommonUtil.h"
#include "data/diagnostics.h"
#include "data/fatal_error.h"
#include "data/settings.h"
#include "platform/files.h"
#include "platform/pictures/picture_loader.h"
#include "platform/screen.h"

namespace varnok {

namespace {

constexpr const char* kRouteError = "路線ファイルに誤りがあります。";
constexpr const char* kNoLabel = "その他";

constexpr int kSignZ = 100;
constexpr int kSignalSub0Z = 101;
constexpr int kMonitorZ = 51;
constexpr int kRemainBoardHeight = 900;
// Stop lines wait off the top of the view until the rendering places them.
constexpr int kHiddenLineY = -100;

// One tag test of the route scan. A labelled test makes its tag the section
// label before it is tried, whether or not it matches.
struct RouteTest {
  const char* tag;
  bool labelled;
  std::function<void(LineReader&)> handler;
};

int Int(const std::string& line, int field) { return ToInt(CommaField(line, field)); }

// A frame of the cab video, either side of its start: a year of video at 30
// frames a second, so that differences of two frames stay numbers.
constexpr int kMaxFrame = 1'000'000'000;
// Departure times are clock ticks of 1/30 s; a timetable spans two days at most.
constexpr int kMaxDeptime = 2 * 24 * 3600 * 30;
constexpr int kMaxLineSpeed = 9999;  // km/h
// A place or a size on the screen: off it by far more than any screen is
// wide at most.
constexpr int kMaxCoordinate = 100'000;

int FrameField(const std::string& line, int field) {
  return InRange(Int(line, field), -kMaxFrame, kMaxFrame);
}

template <size_t N>
std::array<int, N> Ints(const std::string& line) {
  std::array<int, N> fields{};
  for (size_t i = 0; i < N; ++i) fields[i] = Int(line, static_cast<int>(i) + 1);
  return fields;
}

// A list section: its table starts afresh and takes one row per value line.
template <typename Table, typename Parse>
void ReadRows(LineReader& in, Table& table, Parse parse) {
  table.Clear();
  ReadList(in, [&](const std::string& line) { table.Add(parse(line)); });
}

// [Sound] and [Sound2] are the only lists with comment rows.
template <typename Table, typename Parse>
void ReadRowsSkippingComments(LineReader& in, Table& table, Parse parse) {
  table.Clear();
  ReadList(in, [&](const std::string& line) {
    if (!line.empty() && line[0] == ';') return;
    table.Add(parse(line));
  });
}

int WholeInt(const std::string& line) { return ToInt(line); }
int WholeFrame(const std::string& line) { return FrameField(line, 1); }

std::string WholeText(const std::string& line) { return line; }

StationData ParseStation(const std::string& line) {
  StationData s;
  s.Name = CommaField(line, 1);
  s.trntype = Int(line, 2);
  s.Start = Int(line, 3);
  s.genkai = Int(line, 4);
  s.arrsound = Int(line, 5);
  s.depsound = Int(line, 6);
  s.bcksound = Int(line, 7);
  s.deptime = InRange(Int(line, 8), 0, kMaxDeptime);
  s.maxspeed = InRange(Int(line, 9), 0, kMaxLineSpeed);
  s.pattern = Int(line, 10);
  s.door = Int(line, 11);
  s.prob = Int(line, 12);
  s.time = Int(line, 13);
  s.person = Int(line, 14);
  s.doorprob = Int(line, 15);
  return s;
}

// A phase lasts at most a day of 100 ms ticks (none of zero or less).
constexpr int kMaxPhaseTicks = 24 * 3600 * 10;

TrafficSignalData ParseTrafficSignal(const std::string& line) {
  auto f = Ints<26>(line);
  TrafficSignalData t;
  t.frame = FrameField(line, 1);
  t.viewStart = FrameField(line, 2);
  t.viewEnd = FrameField(line, 3);
  for (size_t p = 0; p < t.phases.size(); ++p) {
    t.phases[p] = TrafficPhase{f[3 + 3 * p], InRange(f[4 + 3 * p], -kMaxPhaseTicks, kMaxPhaseTicks),
                               f[5 + 3 * p]};
  }
  t.stopFrame = FrameField(line, 22);
  t.approachEnd = FrameField(line, 23);
  t.proceedPicture = f[23];
  t.stopPicture = f[24];
  t.distanceMode = f[25];
  return t;
}

SlopeData ParseSlope(const std::string& line) {
  SlopeData s;
  s.gradient = ToFixed4(CommaField(line, 1));
  s.startFrame = Int(line, 2);
  s.endFrame = Int(line, 3);
  return s;
}

constexpr long double kMaxFilmedKmh = 1000;

SpeedUnitRow ParseSpeedUnit(const std::string& line) {
  SpeedUnitRow r;
  r.startFrame = FrameField(line, 1);
  r.endFrame = FrameField(line, 2);
  // The filmed train's speed: the frame advance divides by it and the
  // automatic driver plans with it, so it is a speed a train can run.
  r.startSpeed = InRange(ToDecimal(CommaField(line, 3)), 0.0L, kMaxFilmedKmh);
  r.endSpeed = InRange(ToDecimal(CommaField(line, 4)), 0.0L, kMaxFilmedKmh);
  return r;
}

MovieSwitchData ParseMovieSwitch(const std::string& line) {
  MovieSwitchData m;
  m.swtype = Int(line, 1);
  m.Start = FrameField(line, 2);
  m.Stop = FrameField(line, 3);
  m.name = CommaField(line, 4);
  m.endf = FrameField(line, 5);  // of the clip
  m.next = FrameField(line, 6);
  m.time = Int(line, 7);
  m.soundf = Int(line, 8);
  m.sound = Int(line, 9);
  return m;
}

// A row of N integers whose record holds them first, in file order.
template <typename Row, size_t N>
auto RowOf() {
  return [](const std::string& line) {
    auto f = Ints<N>(line);
    return std::apply([](auto... v) { return Row{v...}; }, f);
  };
}

// A preceding train runs at most as fast as any line allows, either way.
PreTrainData ParsePreTrain(const std::string& line) {
  PreTrainData p = RowOf<PreTrainData, 3>()(line);
  p.speed = InRange(p.speed, -kMaxLineSpeed, kMaxLineSpeed);
  return p;
}

TracksideSoundRow ParseTracksideSound(const std::string& line) {
  TracksideSoundRow t = RowOf<TracksideSoundRow, 9>()(line);
  t.startFrame = FrameField(line, 2);
  t.endFrame = FrameField(line, 3);
  return t;
}

SpeedLimitData ParseSpeedLimit(const std::string& line) {
  SpeedLimitData l = RowOf<SpeedLimitData, 6>()(line);
  // The protection checks a limit with its margin added.
  l.limit = InRange(l.limit, -kMaxLineSpeed, kMaxLineSpeed);
  l.startFrame = FrameField(line, 4);
  l.endFrame = FrameField(line, 5);
  return l;
}

// A call-out index far past any list names no call-out, but its second
// stage (the index + 1) must still be a number.
SignRow ParseSign(const std::string& line) {
  SignRow s = RowOf<SignRow, 4>()(line);
  s.pattern = InRange(s.pattern, -kMaxFrame, kMaxFrame);
  return s;
}

SignalData ParseSignal(const std::string& line) {
  SignalData s = RowOf<SignalData, 25>()(line);
  s.warnFrame = FrameField(line, 7);
  for (int* xy : {&s.mainX, &s.mainY, &s.sub1X, &s.sub1Y, &s.sub2X, &s.sub2Y, &s.sub0X, &s.sub0Y}) {
    *xy = InRange(*xy, -kMaxCoordinate, kMaxCoordinate);
  }
  return s;
}

// Reuses the sprite of an earlier section of the same kind, so a repeated
// section replaces its sprites instead of adding more.
void PlaceSprite(Scene& scene, int& index, const Sprite& sprite) {
  if (index >= 0) {
    scene.sprites[static_cast<size_t>(index)] = sprite;
  } else {
    index = scene.AddSprite(sprite);
  }
}

class RouteLoader {
 public:
  RouteLoader(const std::string& exeDir, const std::string& trainFileName,
              const ProgramSettings& settings, RouteData& route, Scene& cabView)
      : exeDir_(exeDir),
        trainFileName_(trainFileName),
        settings_(settings),
        r_(route),
        scene_(cabView) {}

  // The tag tests in their fixed order.
  std::vector<RouteTest> Tests() {
    RouteData& r = r_;
    return {
        {"[LineName]", false, [&r](LineReader& in) { r.lineName = in.Next(); }},
        {"[LineName2]", false, [&r](LineReader& in) { r.lineName2 = in.Next(); }},
        {"[StartPos]", false, [&r](LineReader& in) { r.startPos = ToInt(in.Next()); }},
        {"[Staf]", false, [this](LineReader& in) { ReadStaf(in); }},
        // An adhesion coefficient lies between 0 and 1.
        {"[Friction]", false,
         [&r](LineReader& in) { r.friction = InRange<int64_t>(ToFixed4(in.Next()), 0, 10000); }},
        {"[StafSwitch]", true, [&r](LineReader& in) { ReadStafSwitch(in, r); }},
        {"[MovieStop]", true, [&r](LineReader& in) { ReadRows(in, r.movieStop, WholeFrame); }},
        {"[MovieSwitch]", true,
         [&r](LineReader& in) { ReadRows(in, r.movieSwitch, ParseMovieSwitch); }},
        {"[Speed_Signal]", true, [&r](LineReader& in) { ReadRows(in, r.aspectSpeeds, WholeInt); }},
        {"[DataName]", false, [&r](LineReader& in) { r.videoDataName = in.Next(); }},
        {"[Perspective]", false, [&r](LineReader& in) { ReadPerspective(in, r); }},
        {"[Pre_Train]", true, [&r](LineReader& in) { ReadPreTrain(in, r); }},
        {"[OneMan]", false, [&r](LineReader& in) { ReadOneMan(in, r); }},
        {"[SoundData]", true, [&r](LineReader& in) { ReadRows(in, r.soundData, WholeText); }},
        {"[Monitor]", false, [this](LineReader& in) { ReadMonitor(in); }},
        {"[Announce]", true, [&r](LineReader& in) { ReadAnnounce(in, r.announce); }},
        {"[KankoSound1]", true,
         [&r](LineReader& in) {
           for (std::string& file : r.kankoSound1) file = in.Next();
         }},
        {"[KankoSound2]", true, [&r](LineReader& in) { ReadKankoSound2(in, r); }},
        {"[Sound]", true,
         [&r](LineReader& in) {
           ReadRowsSkippingComments(in, r.sounds, ParseTracksideSound);
         }},
        {"[Sound2]", true,
         [&r](LineReader& in) {
           ReadRowsSkippingComments(in, r.sound2, RowOf<StationRangeSoundRow, 3>());
         }},
        {"[Doppler]", true,
         [&r](LineReader& in) { ReadRows(in, r.doppler, RowOf<DopplerRow, 5>()); }},
        {"[Tunnel]", true,
         [&r](LineReader& in) { ReadRows(in, r.tunnels, RowOf<TunnelRow, 3>()); }},
        {"[Atten]", true, [&r](LineReader& in) { ReadRows(in, r.atten, RowOf<AttenRow, 4>()); }},
        {"[TunnelR]", true, [&r](LineReader& in) { r.tunnelR = ToInt(in.Next()); }},
        {"[Station]", true, [&r](LineReader& in) { ReadRows(in, r.stations, ParseStation); }},
        {"[StopSound]", true, [&r](LineReader& in) { ReadRows(in, r.stopSound, WholeInt); }},
        {"[Signal]", true, [&r](LineReader& in) { ReadRows(in, r.signals, ParseSignal); }},
        {"[TrafficSignal]", true,
         [&r](LineReader& in) { ReadRows(in, r.trafficSignals, ParseTrafficSignal); }},
        {"[Slope]", true, [&r](LineReader& in) { ReadRows(in, r.slopes, ParseSlope); }},
        {"[Sign]", true, [&r](LineReader& in) { ReadRows(in, r.signs, ParseSign); }},
        {"[Anim]", true, [&r](LineReader& in) { ReadRows(in, r.anims, RowOf<AnimRow, 4>()); }},
        {"[SignalKanko]", true,
         [&r](LineReader& in) { ReadRows(in, r.signalKanko, RowOf<SignalKankoRow, 4>()); }},
        {"[StationKanko]", true,
         [&r](LineReader& in) { ReadRows(in, r.stationKanko, RowOf<StationKankoRow, 3>()); }},
        {"[SpeedLimit]", true,
         [&r](LineReader& in) { ReadRows(in, r.speedLimits, ParseSpeedLimit); }},
        {"[MaxSpeedCheck]", true, [&r](LineReader& in) { r.maxSpeedCheck = ToInt(in.Next()); }},
        {"[SpeedCheck1]", true,
         [&r](LineReader& in) { ReadRows(in, r.speedCheck1, RowOf<SpeedCheckData, 4>()); }},
        {"[SpeedCheck2]", true,
         [&r](LineReader& in) { ReadRows(in, r.speedCheck2, RowOf<SpeedCheckData, 4>()); }},
        {"[SpeedCheck3]", true,
         [&r](LineReader& in) { ReadRows(in, r.speedCheck3, RowOf<SpeedCheckData, 4>()); }},
        {"[SignImageList]", true, [this](LineReader& in) { ReadSignImageList(in); }},
        {"[SignalImageList]", true, [this](LineReader& in) { ReadSignalImageList(in); }},
        {"[OtherKanko]", true, [&r](LineReader& in) { ReadRows(in, r.otherKanko, WholeText); }},
        {"[LimitKanko]", true, [&r](LineReader& in) { ReadRows(in, r.limitKanko, WholeText); }},
        {"[AnimImageList]", true, [&r](LineReader& in) { ReadTexts(in, r.animImages); }},
        {"[TrafficSignalImageList]", true,
         [&r](LineReader& in) { ReadTexts(in, r.trafficSignalImages); }},
        {"[SpeedUnit]", true, [&r](LineReader& in) { ReadRows(in, r.speedUnits, ParseSpeedUnit); }},
        {"[Cross]", true, [&r](LineReader& in) { ReadRows(in, r.crosses, RowOf<CrossRow, 5>()); }},
        {"[Time]", true, [&r](LineReader& in) { ReadRows(in, r.times, RowOf<TimeRow, 3>()); }},
        {"[Switch]", true,
         [&r](LineReader& in) { ReadRows(in, r.switches, RowOf<SwitchRow, 2>()); }},
    };
  }

 private:
  static void ReadStafSwitch(LineReader& in, RouteData& r) {
    r.stafSwitch.Clear();
    // The line after the tag is entry 0, never a terminator.
    r.stafSwitch.Add(ToInt(in.Next()));
    ReadList(in, [&r](const std::string& line) { r.stafSwitch.Add(ToInt(line)); });
  }

  static void ReadPerspective(LineReader& in, RouteData& r) {
    r.perspectiveDepth = ToDecimal(in.Next());
    r.perspectiveHeight = ToInt(in.Next());
  }

  static void ReadPreTrain(LineReader& in, RouteData& r) {
    const std::string& header = in.Next();
    r.preTrainStartFrame = FrameField(header, 1);
    r.preTrainEndFrame = FrameField(header, 2);
    ReadRows(in, r.preTrain, ParsePreTrain);
  }

  static void ReadOneMan(LineReader& in, RouteData& r) {
    r.oneManMode = ToInt(in.Next());
    r.doorSideTextSwitch = ToInt(in.Next());
  }

  static void ReadAnnounce(LineReader& in, AnnounceTable& a) {
    const std::string& header = in.Next();
    a.soundA = Int(header, 1);
    a.soundB = Int(header, 2);
    ReadRows(in, a.rows, RowOf<AnnounceRow, 5>());
  }

  static void ReadKankoSound2(LineReader& in, RouteData& r) {
    r.hasKankoSound2 = true;
    ReadRows(in, r.kankoSound2, [&r](const std::string& line) {
      return KankoSound2Entry{r.kankoSound2.count, line};
    });
  }

  static void ReadTexts(LineReader& in, std::vector<std::string>& texts) {
    texts.clear();
    ReadList(in, [&texts](const std::string& line) { texts.push_back(line); });
  }

  // The staff card and the further picture are checked now; the start
  // picture is only shown when the paused window is activated.
  void ReadStaf(LineReader& in) {
    for (std::string& file : r_.staf) file = in.Next();
    r_.stafCard = LoadNamed(r_.staf[0], false);
    r_.stafExtra = LoadNamed(r_.staf[2], false);
  }

  void ReadMonitor(LineReader& in) {
    MonitorData& m = r_.monitor;
    m.trainName = in.Next();
    // For another train the remaining lines are left to the scan.
    if (m.trainName != trainFileName_) return;
    m.x = ToInt(in.Next());
    m.y = ToInt(in.Next());
    m.patternWidth = ToInt(in.Next());
    m.patternHeight = ToInt(in.Next());
    m.file = in.Next();
    m.shown = true;
    scene_.AddPicture("img_mon", LoadNamed(m.file, true), m.patternWidth, m.patternHeight);
    PlaceSprite(scene_, r_.sprites.monitor,
                MakeSprite("img_mon", m.x, m.y, m.patternWidth, m.patternHeight, kMonitorZ));
  }

  void ReadSignImageList(LineReader& in) {
    for (SignImage& image : r_.signImages) {
      const std::string& line = in.Next();
      image.file = CommaField(line, 1);
      image.size = InRange(Int(line, 2), 0, kMaxCoordinate);
    }
    CreateSignSprites();
  }

  void ReadSignalImageList(LineReader& in) {
    const std::string& first = in.Next();
    r_.signalBaseX = InRange(Int(first, 1), -kMaxCoordinate, kMaxCoordinate);
    r_.signalBaseY = InRange(Int(first, 2), -kMaxCoordinate, kMaxCoordinate);
    r_.signalImages[0] = SignalImage{Int(first, 3), Int(first, 4), CommaField(first, 5)};
    for (size_t i = 1; i < r_.signalImages.size(); ++i) {
      const std::string& line = in.Next();
      r_.signalImages[i] = SignalImage{Int(line, 1), Int(line, 2), CommaField(line, 3)};
    }
    CreateSignalSprites();
  }

  // A picture named by the file, relative to the program directory; a
  // missing or broken one is reported by the name the file gives.
  std::shared_ptr<const Picture> LoadNamed(const std::string& file, bool colourKey) {
    try {
      if (colourKey) return LoadKeyedPicture(exeDir_ + file);
      return std::make_shared<Picture>(LoadPicture(exeDir_ + file));
    } catch (const PictureError& e) {
      throw FatalError(PictureFailure(file, e));
    }
  }

  void AddPicture(const std::string& key, const std::string& file, const char* error,
                  int patternWidth, int patternHeight) {
    std::shared_ptr<const Picture> picture;
    try {
      picture = LoadKeyedPicture(exeDir_ + file);
    } catch (const PictureError& e) {
      // The message names the sign; the file, and why it was not read, follow.
      throw FatalError(error + (": " + DisplayPath(file)) + PictureProblemNote(e));
    }
    scene_.AddPicture(key, std::move(picture), patternWidth, patternHeight);
  }

  void CreateSignSprites() {
    const auto& img = r_.signImages;
    RouteSprites& s = r_.sprites;
    const int w = settings_.videoWidth;
    const int h = settings_.videoHeight;
    // Board positions are nearest pixels, halves to even.
    auto at = [](int extent, long double share) {
      return static_cast<int>(RoundHalfEven(extent * share));
    };

    int n = img[0].size;
    AddPicture("img_unten_teimoku", img[0].file, "停目の生成エラー", n, n);
    PlaceSprite(scene_, s.stopMarker, MakeSprite("img_unten_teimoku", w - n, 0, n, n, kSignZ));

    const char* lineKeys[] = {"img_unten_teimokuS", "img_unten_teimokuM", "img_unten_teimokuE"};
    const char* lineErrors[] = {"停止線Sの生成エラー", "停止線Mの生成エラー",
                                "停止線Eの生成エラー"};
    int* lineSprites[] = {&s.stopLineS, &s.stopLineM, &s.stopLineE};
    for (size_t i = 0; i < 3; ++i) {
      n = img[1 + i].size;
      AddPicture(lineKeys[i], img[1 + i].file, lineErrors[i], 0, 0);
      PlaceSprite(scene_, *lineSprites[i], MakeSprite(lineKeys[i], 0, kHiddenLineY, w, n, kSignZ));
    }

    n = img[4].size;
    AddPicture("img_unten_slope", img[4].file, "勾配標の生成エラー", n, n);
    PlaceSprite(scene_, s.slope,
                MakeSprite("img_unten_slope", at(w, 0.825L), at(h, 0.55L), n, n, kSignZ));

    n = img[5].size;
    AddPicture("img_unten_limit", img[5].file, "制限標の生成エラー", n, n);
    PlaceSprite(scene_, s.limit,
                MakeSprite("img_unten_limit", at(w, 0.825L), at(h, 0.35L), n, n, kSignZ));

    n = img[6].size;
    AddPicture("img_unten_remain", img[6].file, "残り距離表示の生成エラー", n, kRemainBoardHeight);
    PlaceSprite(scene_, s.remain,
                MakeSprite("img_unten_remain", w - n, 0, n, kRemainBoardHeight, kSignZ, false));

    n = img[7].size;
    AddPicture("img_unten_cross", img[7].file, "踏切表示灯の生成エラー", n, n);
    PlaceSprite(scene_, s.crossLamp, MakeSprite("img_unten_cross", 0, at(h, 0.4L), n, n, kSignZ));
    PlaceSprite(scene_, s.crossIndicator,
                MakeSprite("img_unten_cross", 0, at(h, 0.4L), n, n, kSignZ, false));

    n = img[8].size;
    AddPicture("img_unten_other", img[8].file, "その他標識の生成エラー", n, n);
    PlaceSprite(scene_, s.sign,
                MakeSprite("img_unten_other", 0, at(h, 0.45L), n, n, kSignZ, false));
  }

  void CreateSignalSprites() {
    struct Head {
      const char* key;
      const char* error;
      int z;
      int* sprite;
    };
    RouteSprites& s = r_.sprites;
    const Head heads[] = {
        {"img_unten_signal", "信号機の生成エラー", kSignZ, &s.signal},
        {"img_unten_signal_S", "サブ信号機0の生成エラー", kSignalSub0Z, &s.signalSub0},
        {"img_unten_signal_L", "サブ信号機1の生成エラー", kSignZ, &s.signalSub1},
        {"img_unten_signal_R", "サブ信号機2の生成エラー", kSignZ, &s.signalSub2},
    };
    for (size_t i = 0; i < r_.signalImages.size(); ++i) {
      const SignalImage& img = r_.signalImages[i];
      const Head& head = heads[i];
      AddPicture(head.key, img.file, head.error, img.patternWidth, img.patternHeight);
      PlaceSprite(scene_, *head.sprite,
                  MakeSprite(head.key, r_.signalBaseX, r_.signalBaseY, img.patternWidth,
                             img.patternHeight, head.z));
    }
  }

  const std::string& exeDir_;
  const std::string& trainFileName_;
  const ProgramSettings& settings_;
  RouteData& r_;
  Scene& scene_;
};

// The section scan of the route file. Unlike ScanSections it resets the label
// at the start of every pass and sets it from every labelled test it tries,
// so an error shows the label of the nearest labelled tag before it.
void ScanRoute(LineReader& in, const std::vector<RouteTest>& tests, std::string& label,
               const ScanWatch* watch) {
  while (!in.Eof()) {
    in.Next();
    label = kNoLabel;
    for (const RouteTest& test : tests) {
      if (test.labelled) label = test.tag;
      if (!TagMatches(in.Current(), test.tag)) continue;
      if (!watch) {
        test.handler(in);
      } else if (!RunWatched(in, test.tag, test.handler, *watch)) {
        break;
      }
    }
  }
}

}  // namespace

void LoadRouteFile(const std::string& exeDir, const std::string& routeFileName,
                   const std::string& trainFileName, const ProgramSettings& settings,
                   RouteData& route, Scene& cabView, DataDiagnostics* diagnostics) {
  std::string label = kNoLabel;
  std::optional<LineReader> in;
  auto routeError = [&] {
    return FatalError(kRouteError + label + ":" + (in ? in->Current() : std::string()));
  };
  try {
    const std::string path = exeDir + routeFileName;
    in.emplace(LineReader::Open(path));
    RouteLoader loader(exeDir, trainFileName, settings, route, cabView);
    std::optional<ScanWatch> watch;
    if (diagnostics) {
      watch = diagnostics->Watch(path, *in, [&] { return FailureMessage(routeError().what()); });
    }
    ScanRoute(*in, loader.Tests(), label, watch ? &*watch : nullptr);
  } catch (const DataFileError& e) {
    throw FatalError(std::string(routeError().what()) + "\n" + e.what());
  } catch (const DataError&) {
    throw routeError();
  } catch (const std::length_error&) {
    // A row beyond a table's capacity.
    throw routeError();
  }
}

}  // namespace varnok
