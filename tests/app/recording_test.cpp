#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/recording.h"
#include "app/sha256.h"
#include "app_harness.h"

namespace varnok {
namespace {

struct RunOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

RunOutcome Varnok(const std::string& args) {
  std::string errFile = std::filesystem::current_path().string() + "/stderr.txt";
  std::string cmd = std::string(VARNOK_BINARY_DIR) + "/src/varnok " + args + " 2>" + errFile;
  RunOutcome r;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(errFile);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  std::remove(errFile.c_str());
  return r;
}

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the padding spills into a second one.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(ExactSecondsTest, RoundTripsEveryBit) {
  for (long double v : {0.0L, 1.0L / 3.0L, 16.667e-3L, 123456.789012345678L, 1e-300L}) {
    EXPECT_EQ(ParseExactSeconds(ExactSeconds(v)), v);
  }
  EXPECT_THROW(ParseExactSeconds("0x1p+0junk"), std::runtime_error);
}

// A drive with every kind of command: handles, a pause and resume from the
// menu, the wheel (which posts a character) and a function key.
constexpr const char* kScript =
    "0.5 char 5\n1.0 char 8\n1.1 char 8\n1.2 char 8\n6 char 2\n6.5 wheel down\n"
    "7 menu start1\n8 menu start1\n9 key shift+F12\n9.5 keyup F4\n12 char 0\n";

TEST(RecordReplayTest, AReplayReproducesTheDriveBitForBit) {
  testing::FixtureCopy data;
  data.Write("script.txt", kScript);
  const std::string common = " --data " + data.Dir() + " --print-state";
  RunOutcome rec = Varnok("--headless --route line_RapidExp1.dat --train train_1000.dat --seconds 15"
                   " --script script.txt --record " + data.Dir() + "drive.jsonl" + common);
  ASSERT_EQ(rec.status, 0) << rec.err;
  auto state = nlohmann::json::parse(rec.out);
  EXPECT_GT(state["odometerCm"].get<double>(), 1000);  // it really moved

  Recording r = LoadRecording(data.Dir() + "drive.jsonl");
  EXPECT_EQ(r.header.version, kProgramVersion);
  EXPECT_EQ(r.header.seed, 1u);
  EXPECT_EQ(r.header.inputs.routeFileName, "line_RapidExp1.dat");
  bool namesRoute = false;
  for (const RecordedFile& f : r.header.files) namesRoute |= f.name == "line_RapidExp1.dat";
  EXPECT_TRUE(namesRoute);
  int events = 0, chars = 0;
  for (const RecordedStep& s : r.steps) {
    events += s.kind == RecordedStep::Kind::Event;
    chars += s.kind == RecordedStep::Kind::Chars;
  }
  EXPECT_EQ(events, 11);
  EXPECT_EQ(chars, 1);  // the wheel posts its "8" for AsciiDown

  RunOutcome rep = Varnok("--headless --replay drive.jsonl" + common);
  ASSERT_EQ(rep.status, 0) << rep.err;
  EXPECT_EQ(rep.out, rec.out);
}

TEST(RecordReplayTest, AChangedOrMissingDataFileIsRefusedByName) {
  testing::FixtureCopy data;
  data.Write("script.txt", "0.5 char 5\n1 char 8\n");
  RunOutcome rec = Varnok("--headless --data " + data.Dir() +
                   " --route line_RapidExp1.dat --train train_1000.dat --seconds 2"
                   " --script script.txt --record drive.jsonl");
  ASSERT_EQ(rec.status, 0) << rec.err;

  std::ofstream(data.Dir() + "train_1000.dat", std::ios::app) << "\r\n";
  RunOutcome changed = Varnok("--headless --replay drive.jsonl --print-state");
  EXPECT_EQ(changed.status, 1);
  EXPECT_TRUE(changed.out.empty());
  EXPECT_NE(changed.err.find("train_1000.dat"), std::string::npos) << changed.err;

  data.Remove("train_1000.dat");
  RunOutcome missing = Varnok("--headless --replay drive.jsonl");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("train_1000.dat"), std::string::npos) << missing.err;
}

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
  for (int i = 0; i < 3 && std::getline(in, line); ++i) kept += line + "\n";
  data.Write("cut.jsonl", kept);
  data.Write("bad.jsonl", header + "\n{\"frame\":1}\n");
  RunOutcome cut = Varnok("--headless --data " + data.Dir() + " --replay cut.jsonl");
  EXPECT_EQ(cut.status, 2);
  EXPECT_NE(cut.err.find("no end mark"), std::string::npos) << cut.err;
  RunOutcome bad = Varnok("--headless --data " + data.Dir() + " --replay bad.jsonl");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace varnok
