// The three save slots through the program itself: the restore's cases as a
// table of headless runs on the small demo data, a drive saved in one run
// and continued in the next, and runs killed while they save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "app_harness.h"
#include "data/CommonUtil.h"
#include "data/route.h"
#include "data/settings.h"
#include "persistence/save_slots.h"
#include "platform/posix/json_store.h"
#include "platform/screen.h"
#include "route/route_setup.h"
#include "run_program.h"

extern char** environ;

namespace varnok {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small/";
const std::string kProgram = kProgramKey;

// A folder of its own for one test's store, scripts and traces.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/varnok-slots-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

 private:
  std::string dir_;
};

json StoreWith(const std::vector<std::pair<std::string, std::string>>& values) {
  json store = {{kProgram, json::object()}};
  for (const auto& [name, value] : values) store[kProgram][name] = value;
  return store;
}

struct RunResult {
  json state;
  std::string err;
};

// One headless drive on the demo data with `script`, its store in `store`.
RunResult HeadlessDrive(const Scratch& scratch, const std::string& route, const std::string& train,
                        const std::string& script, double seconds, const std::string& extra = "") {
  std::ostringstream args;
  args << "--headless --data " << kDemo << " --route " << route << " --train " << train
       << " --seconds " << seconds << " --script " << scratch.Write("script.txt", script)
       << " --store " << scratch.Path("store.json") << " --print-state " << extra;
  const testing::ProgramRun r = testing::RunProgram(args.str());
  RunResult run;
  run.err = r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  if (r.status == 0) run.state = json::parse(r.out);
  return run;
}

int Field(const std::string& record, int n) { return std::stoi(CommaField(record, n)); }

// The restore's cases on 湖東線 (line_Local1): every run pauses the drive
// first, so the state printed is the one the restore left.
TEST(SaveSlotsRunTest, RestoreCases) {
  const std::string local1 = "line_Local1.dat";
  const std::string train = "train_1000_6Cars.dat";
  const std::string title = "湖東線普通（青葉台～北浜）";
  struct Case {
    const char* name;
    std::string route;
    json store;
    std::string script;
    std::function<void(const json& state)> check;
  };
  const std::vector<Case> cases = {
      {"57.6 km/h is kept as 58 and comes back with the brake released", local1,
       StoreWith(
           {{"Save1", "line_Local1.dat,1,57.6,1500,1087000,42000,2370"}, {"Save1Title", title}}),
       "0.3 menu start1\n0.4 menu Load1\n0.5 menu Save2\n0.6 char 0\n0.7 menu Load2\n",
       [](const json& s) {
         EXPECT_EQ(CommaField(s["slots"][1]["record"], 3), "58");
         EXPECT_EQ(s["speedKmh"], 58.0);
         EXPECT_EQ(s["brakeHandle"], 0);
         EXPECT_EQ(s["brakeStep"], 0);
         EXPECT_EQ(s["powerHandle"], 0);
         EXPECT_EQ(s["videoFrame"], 1500);
       }},
      {"saved standing comes back at the deepest service step", local1, StoreWith({}),
       "0.3 menu Load3\n0.4 menu Save1\n0.5 menu start1\n0.6 char 5\n0.7 menu Load1\n",
       [](const json& s) {
         EXPECT_EQ(s["messages"][0], "運転状態が保存されていません");
         EXPECT_EQ(CommaField(s["slots"][0]["record"], 3), "0");
         EXPECT_EQ(s["speedKmh"], 0.0);
         EXPECT_EQ(s["brakeHandle"], -7);
         EXPECT_EQ(s["brakeStep"], -7);
       }},
      {"another line's slot is refused, its title still shown", "line_RapidExp1.dat",
       StoreWith(
           {{"Save1", "line_Local1.dat,1,40,1500,1087000,42000,2370"}, {"Save1Title", title}}),
       "0.3 menu start1\n0.4 menu SaveS1\n0.5 menu Load1\n",
       [&title](const json& s) {
         EXPECT_EQ(s["messages"], json({"運転状態を保存したダイヤではありません"}));
         EXPECT_EQ(s["menu"]["Load1"]["caption"], title);
         EXPECT_EQ(s["videoFrame"], 0);
         EXPECT_EQ(s["speedKmh"], 0.0);
       }},
      {"the next announcement follows the stops passed", local1,
       StoreWith({{"Save1", "line_Local1.dat,3,0,3594,1097000,100000,4000"}}),
       "0.3 menu start1\n0.4 menu Load1\n",
       [](const json& s) {
         EXPECT_EQ(s["nextAnnouncement"], 7);  // three stops passed
         EXPECT_EQ(s["currentStation"], 3);
         EXPECT_EQ(s["nextStopStation"], 4);
         EXPECT_EQ(s["clockTicks"], 1097000);
         EXPECT_EQ(s["precedingTrainFrame"], 4000);
         EXPECT_EQ(s["odometerCm"], 100000.0);
       }},
      {"between two signals nothing is known of the next one", local1,
       StoreWith({{"Save1", "line_Local1.dat,0,30,300,1083000,8500,1198"}}),
       "0.3 menu start1\n0.4 menu Load1\n",
       [](const json& s) {
         EXPECT_EQ(s["videoFrame"], 300);
         EXPECT_EQ(s["nextSignalAspect"], 999);
         EXPECT_EQ(s["lastSignalAspect"], 999);
         EXPECT_EQ(s["nextSignalId"], 999);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    scratch.Write("store.json", c.store.dump());
    const RunResult run = HeadlessDrive(scratch, c.route, train, c.script, 1);
    if (!run.state.is_null()) c.check(run.state);
  }
}

// In view of a signal the restore keeps what is known and draws it again.
TEST(SaveSlotsRunTest, InViewOfASignalItIsDrawnAgain) {
  Scratch scratch;
  scratch.Write("store.json",
                StoreWith({{"Save1", "line_Local1.dat,0,0,1000,1083000,28000,1198"}}).dump());
  const RunResult run =
      HeadlessDrive(scratch, "line_Local1.dat", "train_1000_6Cars.dat", "0.3 menu Load1\n", 0.7);
  ASSERT_FALSE(run.state.is_null());
  EXPECT_NE(run.state["nextSignalAspect"], 999);
  EXPECT_EQ(run.state["lastSignalAspect"], run.state["nextSignalAspect"]);
}

// A restore 1 s into a new drive, when the start's emergency brake still
// fills the cylinders: at speed the train runs on released, standing it is
// held at full service at once.
TEST(SaveSlotsRunTest, TheAirSystemFollowsTheRestoredHandles) {
  const struct {
    const char* name;
    const char* speed;
    double seconds;  // when the state is printed
    std::function<void(const json& s)> check;
  } cases[] = {
      {"50 km/h runs on unbraked", "50", 6,
       [](const json& s) {
         EXPECT_GT(s["speedKmh"].get<double>(), 48.0);
         EXPECT_EQ(s["bcPressureT"], 0);
         EXPECT_EQ(s["bcPressureM"], 0);
         EXPECT_EQ(s["brakeStep"], 0);
       }},
      {"a stand is held at full service", "0", 1.05,
       [](const json& s) {
         EXPECT_EQ(s["brakeStep"], -7);
         EXPECT_EQ(s["bcPressureT"], 440 * 10000) << "[MAXPress]";
         EXPECT_EQ(s["bcPressureM"], 440 * 10000);
         EXPECT_EQ(s["speedKmh"], 0.0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string record =
        std::string("line_Local1.dat,1,") + c.speed + ",1500,1087000,42000,2370";
    scratch.Write("store.json", StoreWith({{"Save1", record}}).dump());
    const RunResult run = HeadlessDrive(scratch, "line_Local1.dat", "train_1000_6Cars.dat",
                                        "1 menu Load1\n", c.seconds);
    if (!run.state.is_null()) c.check(run.state);
  }
}

std::vector<std::map<std::string, double>> ReadTrace(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::stringstream header(line);
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  std::vector<std::map<std::string, double>> rows;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::map<std::string, double> row;
    for (const std::string& name : names) {
      std::string value;
      std::getline(fields, value, ',');
      row[name] = std::stod(value);
    }
    rows.push_back(row);
  }
  return rows;
}

// A drive saved in the middle of the line, and restored after a restart of
// the program, goes on from the same place, speed, clock and train ahead.
TEST(SaveSlotsRunTest, ARestoreInALaterRunContinuesTheDrive) {
  Scratch scratch;
  const RunResult saved = HeadlessDrive(scratch, "line_Local1.dat", "train_1000_6Cars.dat",
                                        "34.9 menu start1\n35 menu Save1\n", 35.1, "--autodrive");
  ASSERT_FALSE(saved.state.is_null());
  const json& s = saved.state;
  const std::string record = s["slots"][0]["record"];
  const std::string expected = "line_Local1.dat," + std::to_string(s["currentStation"].get<int>()) +
                               "," + std::to_string(RoundHalfEven(s["speedKmh"].get<double>())) +
                               "," + std::to_string(s["videoFrame"].get<int>()) + "," +
                               std::to_string(s["clockTicks"].get<int>()) + "," +
                               std::to_string(RoundHalfEven(s["odometerCm"].get<double>())) + "," +
                               std::to_string(s["precedingTrainFrame"].get<int>());
  ASSERT_EQ(record, expected);
  ASSERT_GT(s["speedKmh"], 20.0) << "saved on the move";
  ASSERT_GT(s["precedingTrainFrame"], s["videoFrame"]) << "with a train ahead";
  EXPECT_EQ(s["slots"][0]["title"], "湖東線普通（港町～青葉台）");

  const RunResult later =
      HeadlessDrive(scratch, "line_Local1.dat", "train_1000_6Cars.dat", "0.6 menu Load1\n", 5.6,
                    "--trace " + scratch.Path("trace.csv") +
                        " --trace-vars videoFrame,speedKmh,clockTicks,precedingTrainFrame,"
                        "odometerCm,brakeHandle");
  ASSERT_FALSE(later.state.is_null());
  const auto trace = ReadTrace(scratch.Path("trace.csv"));
  auto first = std::find_if(trace.begin(), trace.end(),
                            [](const auto& row) { return row.at("time") > 0.6; });
  ASSERT_NE(first, trace.end());
  // One frame after the restore.
  const auto& row = *first;
  EXPECT_GE(row.at("videoFrame"), Field(record, 4));
  EXPECT_LE(row.at("videoFrame"), Field(record, 4) + 1);
  EXPECT_NEAR(row.at("odometerCm"), Field(record, 6), 30);
  EXPECT_NEAR(row.at("speedKmh"), Field(record, 3), 0.1);
  EXPECT_GE(row.at("clockTicks"), Field(record, 5));
  EXPECT_LE(row.at("clockTicks"), Field(record, 5) + 1);
  EXPECT_EQ(row.at("precedingTrainFrame"), Field(record, 7));
  EXPECT_EQ(row.at("brakeHandle"), 0);
  // Five seconds on, the train has run on along the line, the clock with it.
  const json& end = later.state;
  EXPECT_GT(end["videoFrame"], Field(record, 4) + 50);
  EXPECT_NEAR(end["clockTicks"].get<int>(), Field(record, 5) + 150, 2);
  EXPECT_GT(end["odometerCm"], Field(record, 6) + 1000);
}

// Starts the program with these arguments, its output (and its complaints,
// with `quietErrors`) thrown away.
pid_t SpawnQuietly(const std::vector<std::string>& args, bool quietErrors) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  if (quietErrors) posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0].c_str(), &quiet, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&quiet);
  return pid;
}

// When a file was last replaced (inode numbers come round again).
std::pair<long, long> ReplacedAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// --- killed while saving --------------------------------------------------

TEST(SaveSlotsRunTest, KilledWhileSavingEverySlotKeepsItsOldOrItsNewRecord) {
  testing::FixtureCopy data;
  data.AddStations();
  ProgramSettings settings;
  LoadSettingsFile(data.Dir(), settings);
  auto route = std::make_unique<RouteData>();
  Scene scene;
  LoadRouteFile(data.Dir(), "line_RapidExp1.dat", "train_1000.dat", settings, *route, scene);
  SetUpRoute(*route, settings.videoFrameRate);

  const std::string store = data.Dir() + "store.json";
  json first = StoreWith({});
  first["\\Software\\Tessaron\\dgcontroller"] = {{"P0", 7}};
  first[kProgram]["Kanko"] = 1;
  std::ofstream(store) << first.dump();
  // The train runs through the three stations at 30 km/h (the test keys:
  // the fixture train has no traction) while a slot is saved every second.
  std::string script = "0.5 key shift+F12\n0.6 key shift+F12\n0.7 key shift+F12\n";
  for (int k = 1; k <= 900; ++k) {
    script += std::to_string(k) + " menu Save" + std::to_string((k - 1) % kSaveSlots + 1) + "\n";
  }
  data.Write("script.txt", script);
  const std::string program = std::string(VARNOK_BINARY_DIR) + "/src/varnok";
  const std::vector<std::string> args = {program,     "--headless",
                                         "--data",    data.Dir(),
                                         "--route",   "line_RapidExp1.dat",
                                         "--train",   "train_1000.dat",
                                         "--seconds", "900",
                                         "--script",  data.Dir() + "script.txt",
                                         "--store",   store};

  auto fileId = [&store] { return ReplacedAt(store); };
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> wait(0, 250);
  std::array<StoredSlot, kSaveSlots> old{};
  for (int round = 0; round < 10; ++round) {
    const auto before = fileId();
    const pid_t pid = SpawnQuietly(args, true);
    ASSERT_NE(pid, 0);
    // Every save replaces the file: once the first is in, the kill comes at
    // a random moment of the saving that follows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fileId() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int ms = wait(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(ms) +
                 " ms after its first save");
    ASSERT_NE(fileId(), before) << "the run never saved";

    // The file reads back as a store, with everything else in it kept.
    std::ifstream in(store);
    const json file = json::parse(in, nullptr, false);
    ASSERT_FALSE(file.is_discarded());
    EXPECT_EQ(file["\\Software\\Tessaron\\dgcontroller"]["P0"], 7);
    EXPECT_EQ(file[kProgram]["Kanko"], 1);
    JsonStore reread(store);
    const auto slots = ReadSlots(reread);
    ASSERT_TRUE(slots);
    for (int n = 0; n < kSaveSlots; ++n) {
      const StoredSlot& now = (*slots)[static_cast<size_t>(n)];
      const StoredSlot& before = old[static_cast<size_t>(n)];
      if (now.record == before.record && now.title == before.title) continue;
      // A new record: whole, and with the title saved together with it.
      std::string error;
      const auto record = ParseSlotRecord(now.record, error);
      ASSERT_TRUE(record) << now.record << ": " << error;
      EXPECT_EQ(record->routeFileName, "line_RapidExp1.dat");
      EXPECT_EQ(now.title, SlotTitle(*route, record->odometerCm)) << now.record;
    }
    old = *slots;
  }
  EXPECT_FALSE(fs::exists(store + ".corrupt"));
}

}  // namespace
}  // namespace varnok

namespace varnok {
namespace {

// --- two copies of the program on one store -------------------------------

// A drive that started before another copy saved and ends after it: at its
// end it keeps the other's slot and option, and the other kept its own.
TEST(SaveSlotsRunTest, TwoCopiesSavingAtOnceKeepBothSlotsAndOptions) {
  Scratch scratch;
  json start = StoreWith({});
  for (const auto& [name, value] :
       {std::pair{"Kanko", 0}, {"Information", 1}, {"ATS", 0}, {"Tunnel", 0}, {"Moji", 0}}) {
    start[kProgram][name] = value;
  }
  start["\\Software\\Tessaron\\dgcontroller"] = {{"P0", 7}};
  const std::string store = scratch.Write("store.json", start.dump());
  auto stamp = [&store] { return ReplacedAt(store); };

  // The first copy saves slot 1 and silences the call-outs, then runs on.
  scratch.Write("first.txt", "1 menu Save1\n1 menu OFF1\n");
  const std::string program = std::string(VARNOK_BINARY_DIR) + "/src/varnok";
  const std::vector<std::string> args = {program,     "--headless",
                                         "--data",    kDemo,
                                         "--route",   "line_Local1.dat",
                                         "--train",   "train_1000_6Cars.dat",
                                         "--seconds", "300",
                                         "--script",  scratch.Path("first.txt"),
                                         "--store",   store};
  const auto before = stamp();
  const pid_t first = SpawnQuietly(args, false);
  ASSERT_NE(first, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stamp() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Held while the second copy runs whole, so that the second writes between
  // the first's reading of the store and its last writes; held between two
  // writes, not inside one, where it would hold the store's lock too.
  int status = 0;
  for (bool holdsLock = true; holdsLock;) {
    kill(first, SIGSTOP);
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the first copy ended before the second could run";
    const int lock = ::open((store + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    holdsLock = ::flock(lock, LOCK_EX | LOCK_NB) != 0;
    ::close(lock);
    if (holdsLock) {
      kill(first, SIGCONT);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ASSERT_NE(stamp(), before) << "the first copy never saved";

  // The second saves slot 2 and hides the guidance ("解説なし" off).
  const RunResult second = HeadlessDrive(scratch, "line_Local1.dat", "train_1000_6Cars.dat",
                                         "0.5 menu Save2\n0.6 menu D1\n", 1);
  kill(first, SIGCONT);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_FALSE(second.state.is_null());

  std::ifstream in(store);
  const json file = json::parse(in);
  const json& values = file[kProgram];
  EXPECT_EQ(CommaField(values.value("Save1", ""), 1), "line_Local1.dat") << values;
  EXPECT_EQ(CommaField(values.value("Save2", ""), 1), "line_Local1.dat") << values;
  EXPECT_EQ(values["Kanko"], 1) << "the first copy's option";
  EXPECT_EQ(values["Information"], 0) << "the second copy's option";
  EXPECT_EQ(file["\\Software\\Tessaron\\dgcontroller"]["P0"], 7);
}

}  // namespace
}  // namespace varnok
