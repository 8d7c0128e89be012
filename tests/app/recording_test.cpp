/*
 * Tests the program's recording and replay of drives, mostly by running it headless on a fixture
 * copy of the data folder and checking its exit status, printed state and error text. A recording
 * is a file of JSON lines: the header with the drive's inputs and data-file digests, then the
 * steps, an end mark, and last a line whose sha256 covers every line before it. The damage tests
 * read a good recording with ReadLines, edit a copy through a kDamages entry, and write it back
 * with WriteLines, with or without a renewed digest. Two helpers the recording uses, SHA-256 and
 * exact seconds text, are checked directly.
 */
#include "app/recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/sha256.h"
#include "app_harness.h"
#include "run_program.h"

namespace varnok {
namespace {

using RunOutcome = testing::ProgramRun;

// Runs the program once with these arguments; the outcome carries its exit status and what it
// wrote to stdout and stderr.
RunOutcome Varnok(const std::string& args) { return testing::RunProgram(args); }

TEST(Sha256Test, KnownDigests) {
  // The empty input and "abc" each fit in one block once padded.
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the padding spills into a second one.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(ExactSecondsTest, RoundTripsEveryBit) {
  // EXPECT_EQ on long double compares every bit, so the text must carry the full mantissa rather
  // than a rounded decimal; 1/3 and 16.667e-3 have no exact binary form and would show any
  // rounding.
  for (long double v : {0.0L, 1.0L / 3.0L, 16.667e-3L, 123456.789012345678L, 1e-300L}) {
    EXPECT_EQ(ParseExactSeconds(ExactSeconds(v)), v);
  }
  // A valid hex-float prefix followed by other text must be refused, not read as 1.0.
  EXPECT_THROW(ParseExactSeconds("0x1p+0junk"), std::runtime_error);
}

// A drive with every kind of command: handles, a pause and resume from the
// menu, the wheel (which posts a character) and a function key.
constexpr const char* kScript =
    "0.5 char 5\n1.0 char 8\n1.1 char 8\n1.2 char 8\n6 char 2\n6.5 wheel down\n"
    "7 menu start1\n8 menu start1\n9 key shift+F12\n9.5 keyup F4\n12 char 0\n";

// Records 15 s of kScript, then replays from the recording alone; --print-state makes both runs
// print their final state so the two outputs can be compared byte for byte.
TEST(RecordReplayTest, AReplayReproducesTheDriveBitForBit) {
  testing::FixtureCopy data;
  data.Write("script.txt", kScript);
  const std::string common = " --data " + data.Dir() + " --print-state";
  RunOutcome rec = Varnok(
      "--headless --route line_RapidExp1.dat --train train_1000.dat --seconds 15"
      " --script script.txt --record " +
      data.Dir() + "drive.jsonl" + common);
  // The status is checked before the output is parsed as JSON.
  ASSERT_EQ(rec.status, 0) << rec.err;
  auto state = nlohmann::json::parse(rec.out);
  EXPECT_GT(state["odometerCm"].get<double>(), 1000);  // it really moved

  RecordingReader r(data.Dir() + "drive.jsonl");
  EXPECT_EQ(r.header().version, kProgramVersion);
  // No seed is given on the command line, so the header holds the default the run used.
  EXPECT_EQ(r.header().seed, 1u);
  EXPECT_EQ(r.header().inputs.routeFileName, "line_RapidExp1.dat");
  bool namesRoute = false;
  // The header's file list must name the route among the data files it fingerprints.
  for (const RecordedFile& f : r.header().files) namesRoute |= f.name == "line_RapidExp1.dat";
  EXPECT_TRUE(namesRoute);
  int events = 0, chars = 0;
  // Next fills s with one step at a time and returns false after the last.
  for (RecordedStep s; r.Next(s);) {
    events += s.kind == RecordedStep::Kind::Event;
    chars += s.kind == RecordedStep::Kind::Chars;
  }
  // One Event step for each of the eleven script lines; the wheel adds a Chars step on top of its
  // event.
  EXPECT_EQ(events, 11);
  EXPECT_EQ(chars, 1);  // the wheel posts its "8" for AsciiDown

  RunOutcome rep = Varnok("--headless --replay drive.jsonl" + common);
  ASSERT_EQ(rep.status, 0) << rep.err;
  EXPECT_EQ(rep.out, rec.out);
}

// The replay here is given no --data, yet it checks the files in data.Dir(), so the recording
// itself leads the replay to its data folder.
TEST(RecordReplayTest, AChangedOrMissingDataFileIsRefusedByName) {
  testing::FixtureCopy data;
  data.Write("script.txt", "0.5 char 5\n1 char 8\n");
  RunOutcome rec = Varnok("--headless --data " + data.Dir() +
                          " --route line_RapidExp1.dat --train train_1000.dat --seconds 2"
                          " --script script.txt --record drive.jsonl");
  ASSERT_EQ(rec.status, 0) << rec.err;

  // Appending a line ending changes the file's digest while leaving it readable, so only the
  // digest check can catch it.
  std::ofstream(data.Dir() + "train_1000.dat", std::ios::app) << "\r\n";
  RunOutcome changed = Varnok("--headless --replay drive.jsonl --print-state");
  // A changed data file ends with status 1 and no printed state.
  EXPECT_EQ(changed.status, 1);
  EXPECT_TRUE(changed.out.empty());
  EXPECT_NE(changed.err.find("train_1000.dat"), std::string::npos) << changed.err;

  // A missing data file is refused the same way, again naming the file.
  data.Remove("train_1000.dat");
  RunOutcome missing = Varnok("--headless --replay drive.jsonl");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("train_1000.dat"), std::string::npos) << missing.err;
}

// A one-second drive without a script still records enough steps for three to be kept.
TEST(RecordReplayTest, ABrokenRecordingIsRefusedNamingTheLine) {
  testing::FixtureCopy data;
  RunOutcome rec = Varnok("--headless --data " + data.Dir() +
                          " --route line_RapidExp1.dat --train train_1000.dat --seconds 1"
                          " --record drive.jsonl");
  ASSERT_EQ(rec.status, 0) << rec.err;
  std::ifstream in(data.Dir() + "drive.jsonl");
  std::string header, line, kept;
  std::getline(in, header);
  kept = header + "\n";
  // Keeps the header and at most three steps, dropping the end mark and the digest line.
  for (int i = 0; i < 3 && std::getline(in, line); ++i) kept += line + "\n";
  data.Write("cut.jsonl", kept);
  data.Write("bad.jsonl", header + "\n{\"frame\":1}\n");
  RunOutcome cut = Varnok("--headless --data " + data.Dir() + " --replay cut.jsonl");
  // Both files are refused with status 2, before any drive.
  EXPECT_EQ(cut.status, 2);
  EXPECT_NE(cut.err.find("no end mark"), std::string::npos) << cut.err;
  RunOutcome bad = Varnok("--headless --data " + data.Dir() + " --replay bad.jsonl");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
}

// Every way a recording can stop matching its drive: each is refused before
// anything runs (2), or replays and then says where it left the recording (1).
struct Damage {
  // Used as the SCOPED_TRACE label for this case.
  const char* what;
  // Edits the parsed lines in place; index 0 is the header and the last line is the digest.
  std::function<void(std::vector<nlohmann::json>&)> edit;
  // Cases without a renewed digest keep the recorded one, which no longer matches, so all of them
  // expect the same changed-after-recording message whatever the edit.
  bool redigest;  // written again with a matching digest, as a careful forger would
  // Expected exit status: 2 for refused before running, 1 for replayed and then reported where it
  // left the recording.
  int status;
  // A substring that must appear in stderr.
  const char* message;
};

// Searches from index 1 so the header is never chosen; with no match it fails the test but still
// returns 1, so the edit lands on a step line rather than out of range.
size_t FirstStep(const std::vector<nlohmann::json>& lines, const char* key) {
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].contains(key)) return i;
  }
  ADD_FAILURE() << "no step with " << key;
  return 1;
}

// The end mark is the line before the digest.
nlohmann::json& EndMark(std::vector<nlohmann::json>& lines) { return lines[lines.size() - 2]; }

// Sets or replaces one header field; the digest is renewed only if the case asks for it.
void Header(std::vector<nlohmann::json>& lines, const char* key, nlohmann::json value) {
  lines[0][key] = std::move(value);
}

void ListFile(std::vector<nlohmann::json>& lines, const char* name) {
  // The listed content is the empty digest; each case using this expects a refusal for the name
  // itself.
  lines[0]["files"].push_back({{"name", name}, {"sha256", Sha256Hex("")}});
}

// Index-based edits need a recording longer than 22 lines: erasing from index 20 to two before the
// end keeps the header, 19 steps, the end mark and the digest. "0x1p+10" is 1024 in hex-float
// text, a readable value that disagrees with where the drive really ends.
const Damage kDamages[] = {
    {"another route", [](auto& l) { Header(l, "route", "line_Local1.dat"); }, false, 2,
     "was changed after it was recorded"},
    {"another train", [](auto& l) { Header(l, "train", "train_3000.dat"); }, false, 2,
     "was changed after it was recorded"},
    {"another seed", [](auto& l) { Header(l, "seed", 2); }, false, 2,
     "was changed after it was recorded"},
    {"another start station", [](auto& l) { Header(l, "startStation", 1); }, false, 2,
     "was changed after it was recorded"},
    {"the automatic driver", [](auto& l) { Header(l, "autodrive", true); }, false, 2,
     "was changed after it was recorded"},
    {"another station limit", [](auto& l) { Header(l, "stationLimit", 3); }, false, 2,
     "was changed after it was recorded"},
    {"two steps swapped", [](auto& l) { std::swap(l[5], l[6]); }, false, 2,
     "was changed after it was recorded"},
    {"a step left out", [](auto& l) { l.erase(l.begin() + 5); }, false, 2,
     "was changed after it was recorded"},
    {"an early end mark", [](auto& l) { l.erase(l.begin() + 20, l.end() - 2); }, false, 2,
     "was changed after it was recorded"},
    {"an early end mark, digest renewed", [](auto& l) { l.erase(l.begin() + 20, l.end() - 2); },
     true, 1, "before the recorded"},
    {"another final odometer", [](auto& l) { EndMark(l)["odometerCm"] = "0x1p+10"; }, true, 1,
     "the replay ends at frame"},
    {"another final clock", [](auto& l) { EndMark(l)["clockTicks"] = 7; }, true, 1,
     "the replay ends at frame"},
    {"no data files", [](auto& l) { Header(l, "files", nlohmann::json::array()); }, true, 2,
     "names no data files"},
    {"the data file list missing", [](auto& l) { l[0].erase("files"); }, true, 2,
     "names no data files"},
    {"a route outside the data folder",
     [](auto& l) { Header(l, "route", "../../../../etc/passwd"); }, true, 2,
     "is not a file of the recorded data folder"},
    {"a train outside the data folder", [](auto& l) { Header(l, "trainDir", "../"); }, true, 2,
     "is not a file of the recorded data set"},
    {"a start station past the line", [](auto& l) { Header(l, "startStation", 99); }, true, 2,
     "startStation 99 is not a station of line_RapidExp1.dat"},
    {"a negative start station", [](auto& l) { Header(l, "startStation", -1); }, true, 2,
     "bad value for startStation"},
    {"a fraction for the seed", [](auto& l) { Header(l, "seed", 1.5); }, true, 2,
     "bad value for seed"},
    {"1e30 for the start station", [](auto& l) { Header(l, "startStation", 1e30); }, true, 2,
     "bad value for startStation"},
    {"1e30 for a frame", [](auto& l) { l[FirstStep(l, "frame")]["frame"] = 1e30; }, true, 2,
     "bad value for frame"},
    {"1e30 for an idle frame",
     [](auto& l) {
       // Turns the first frame step into an idle step with an out-of-range count.
       auto& step = l[FirstStep(l, "frame")];
       step.erase("frame");
       step["idle"] = 1e30;
     },
     true, 2, "bad value for idle"},
    {"1e30 for a mouse position", [](auto& l) { l[FirstStep(l, "event")]["event"]["x"] = 1e30; },
     true, 2, "bad value for x"},
    {"an event of no kind", [](auto& l) { l[FirstStep(l, "event")]["event"]["type"] = 99; }, true,
     2, "bad value for type"},
    // The replay hashes what the list names: nothing outside the data folder,
    // and nothing but regular files (a device may never end).
    {"a device among the files", [](auto& l) { ListFile(l, "/dev/null"); }, true, 2,
     "it lists /dev/null, which is not a file inside the data folder"},
    {"a file elsewhere by its full path", [](auto& l) { ListFile(l, "/etc/passwd"); }, true, 2,
     "it lists /etc/passwd, which is not a file inside the data folder"},
    {"a file above the data folder", [](auto& l) { ListFile(l, "movie/../../passwd"); }, true, 2,
     "it lists movie/../../passwd, which is not a file inside the data folder"},
    {"a link out of the data folder", [](auto& l) { ListFile(l, "outside.dat"); }, true, 2,
     "it lists outside.dat, which leads out of the data folder"},
    {"a folder among the files", [](auto& l) { ListFile(l, "movie"); }, true, 2,
     "it lists movie, which is not a regular file"},
};

// Parses each line separately; a line that is not JSON makes nlohmann::json::parse throw.
std::vector<nlohmann::json> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Takes the lines by value so setting the digest never touches the caller's copy.
void WriteLines(const std::string& path, std::vector<nlohmann::json> lines, bool redigest) {
  std::string text;
  // The digest covers each line but the last, each dumped and followed by a newline, in the same
  // form as the file written below.
  for (size_t i = 0; i + 1 < lines.size(); ++i) text += lines[i].dump() + "\n";
  // Without redigest the last line keeps its recorded sha256, which then disagrees with any edit.
  if (redigest) lines.back()["sha256"] = Sha256Hex(text);
  std::ofstream(path) << text << lines.back().dump() << '\n';
}

TEST(RecordReplayTest, ADamagedRecordingIsRefusedOrSaysWhereItLeftTheDrive) {
  testing::FixtureCopy data;
  data.Write("script.txt", kScript);
  const std::string common = " --data " + data.Dir();
  RunOutcome rec = Varnok(
      "--headless --route line_RapidExp1.dat --train train_1000.dat --seconds 13"
      " --script script.txt --record drive.jsonl" +
      common);
  ASSERT_EQ(rec.status, 0) << rec.err;
  // Kept unchanged; every case starts again from a copy of it.
  const std::vector<nlohmann::json> recorded = ReadLines(data.Dir() + "drive.jsonl");
  ASSERT_TRUE(recorded.back().contains("sha256"));
  // The undamaged recording must replay cleanly, or every refusal below would prove nothing.
  EXPECT_EQ(Varnok("--headless --replay drive.jsonl" + common).status, 0);
  // The link the "a link out of the data folder" case lists; it points outside the data folder.
  std::filesystem::create_symlink("/etc/passwd", data.Dir() + "outside.dat");

  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    // A fresh copy, so each damage is tested alone.
    std::vector<nlohmann::json> lines = recorded;
    damage.edit(lines);
    WriteLines(data.Dir() + "damaged.jsonl", lines, damage.redigest);
    RunOutcome rep = Varnok("--headless --replay damaged.jsonl --print-state" + common);
    EXPECT_EQ(rep.status, damage.status);
    EXPECT_NE(rep.err.find(damage.message), std::string::npos) << rep.err;
    // No case may print a state, including those ending with status 1.
    EXPECT_TRUE(rep.out.empty());
  }
}

// What --replay is given must be a recording: a device that never ends, or a
// file that is one endless line, is refused before it fills the memory.
TEST(RecordReplayTest, ARecordingThatIsNoFileOrNoLinesIsRefused) {
  testing::FixtureCopy data;
  // (64u << 20) + 4096 is 67,112,960 bytes of '{' with no newline: a single line of just over 64
  // MiB.
  std::ofstream(data.Dir() + "endless.jsonl") << std::string((64u << 20) + 4096, '{');
  for (const auto& [file, message] :
       {std::pair{std::string("/dev/zero"), "/dev/zero: not a regular file"},
        {data.Dir() + "endless.jsonl", "has a line longer than any recording's"}}) {
    const RunOutcome rep =
        testing::RunProgram("--headless --data " + data.Dir() + " --replay " + file, "timeout 60");
    // A device that never ends and one endless line are both refused with status 2, each with its
    // own message.
    EXPECT_EQ(rep.status, 2) << file;
    EXPECT_NE(rep.err.find(message), std::string::npos) << rep.err;
  }
}

// A drive with a game controller and a serial master controller: what they
// answered is in the recording, and the replay, with nothing plugged in,
// drives the same.
TEST(RecordReplayTest, AControllerAndASerialDriveReplayFromTheirRecordedAnswers) {
  testing::FixtureCopy data;
  // Controller and serial commands: the serial lines hold escapes and an invalid pair of bytes,
  // and at 7 s the controller is detached and then attached again.
  data.Write("script.txt",
             "0 joy 1\n0 menu COM21\n0.5 joy axis 0 0\n1 joy axis 1 -25000\n"
             "2 serial P4000\\r\n4 serial P0\n4.05 serial 000\\r\n5 serial \\xff\\xfe\\r\n"
             "6 joy axis 1 0\n7 joy detach\n8 joy 1\n9 serial B1000\\r\n");
  const std::string common = " --data " + data.Dir() + " --print-state";
  RunOutcome rec = Varnok(
      "--headless --route line_RapidExp1.dat --train train_1000.dat --seconds 12"
      " --script script.txt --record drive.jsonl" +
      common);
  ASSERT_EQ(rec.status, 0) << rec.err;
  const auto state = nlohmann::json::parse(rec.out);
  EXPECT_EQ(state["controllerType"], 1);
  EXPECT_EQ(state["brakeHandle"], -1);  // the serial controller's last word
  // The detach at 7 s leaves its message in the printed state.
  EXPECT_NE(state.dump().find("コントローラが外れました"), std::string::npos);

  std::vector<nlohmann::json> lines = ReadLines(data.Dir() + "drive.jsonl");
  // The header says the drive used devices, so the replay must answer from the recorded calls.
  EXPECT_TRUE(lines[0]["devices"]);
  std::map<std::string, int> calls;
  for (const auto& line : lines) {
    // Each device line names the call it answers; counting them shows polling and serial reads
    // recorded all through the drive.
    if (line.contains("device")) ++calls[line["device"]["call"].get<std::string>()];
  }
  EXPECT_GT(calls["poll"], 50);
  // The port is opened once, though the controller is detached and attached again.
  EXPECT_EQ(calls["open"], 1);
  EXPECT_GT(calls["received"], 50);

  RunOutcome rep = Varnok("--headless --replay drive.jsonl" + common);
  ASSERT_EQ(rep.status, 0) << rep.err;
  EXPECT_EQ(rep.out, rec.out);

  // Without the answers, or with one that no device gives, it is refused.
  auto withoutAnswers = lines;
  // Without the device lines the replay still starts, but its drive departs from the recording:
  // status 1.
  std::erase_if(withoutAnswers, [](const nlohmann::json& l) { return l.contains("device"); });
  WriteLines(data.Dir() + "damaged.jsonl", withoutAnswers, true);
  rep = Varnok("--headless --replay damaged.jsonl" + common);
  EXPECT_EQ(rep.status, 1);
  EXPECT_NE(rep.err.find("left the recorded drive"), std::string::npos) << rep.err;

  auto badAxis = lines;
  for (auto& l : badAxis) {
    // An axis value out of range in the recorded answers is refused before the drive runs: status
    // 2.
    if (l.contains("device") && l["device"].contains("state")) l["device"]["state"]["y"] = 1e30;
  }
  WriteLines(data.Dir() + "damaged.jsonl", badAxis, true);
  rep = Varnok("--headless --replay damaged.jsonl" + common);
  EXPECT_EQ(rep.status, 2);
  EXPECT_NE(rep.err.find("bad value for y"), std::string::npos) << rep.err;
}

// A controller whose codes are shorter than five characters and whose lines
// end in CR LF, driven while the drive is paused: each line acts as it comes,
// and the replay does the same.
TEST(RecordReplayTest, SerialLinesActWhilePausedAndReplay) {
  testing::FixtureCopy data;
  std::string mascon;
  for (const char* code : {"P1", "P2", "P3", "P4", "P5", "P6", "N",  "B1", "B2", "B3", "B4", "B5",
                           "B6", "B7", "B8", "B9", "RF", "RN", "RB", "S",  "H",  "D",  "A"}) {
    mascon += std::string(code) + "\r\n";
  }
  // Short codes, each ending in CR LF, followed by a "#" line.
  data.Write("mascon.dat", mascon + "#\r\n");
  // "menu start1" at 1 s leaves the timer stopped; the serial lines come after it, and "B" and
  // "2\r\n" arrive as two separate writes.
  data.Write("script.txt",
             "0 menu COM21\n1 menu start1\n2 serial P3\\r\\n\n2.5 serial B\n2.6 serial 2\\r\\n\n");
  const std::string common = " --data " + data.Dir() + " --print-state";
  // Stopping at 2.4 s, before the "B", shows P3 acting on its own while paused.
  RunOutcome rec = Varnok(
      "--headless --route line_RapidExp1.dat --train train_1000.dat"
      " --seconds 2.4 --script script.txt" +
      common);
  ASSERT_EQ(rec.status, 0) << rec.err;
  auto state = nlohmann::json::parse(rec.out);
  EXPECT_EQ(state["timerRunning"], false);
  EXPECT_EQ(state["powerHandle"], 3);

  // Run to 3 s and recorded, the two writes join into one line "B2": brake at -2 and power back to
  // 0.
  rec = Varnok(
      "--headless --route line_RapidExp1.dat --train train_1000.dat --seconds 3"
      " --script script.txt --record drive.jsonl" +
      common);
  ASSERT_EQ(rec.status, 0) << rec.err;
  state = nlohmann::json::parse(rec.out);
  EXPECT_EQ(state["timerRunning"], false);
  EXPECT_EQ(state["powerHandle"], 0);
  EXPECT_EQ(state["brakeHandle"], -2) << "the line feed ahead of it is dropped";
  RunOutcome rep = Varnok("--headless --replay drive.jsonl" + common);
  ASSERT_EQ(rep.status, 0) << rep.err;
  // The replay must reproduce the same split serial input and the same final state.
  EXPECT_EQ(rep.out, rec.out);
}

}  // namespace
}  // namespace varnok
