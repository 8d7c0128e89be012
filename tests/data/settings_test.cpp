/*
 * Tests two loaders: the one for the settings file tessaron.dat, which is Shift_JIS text where
 * each bracketed tag line is followed by its value lines, and the one for the controller code list
 * in mascon.dat. Most cases pass UTF-8 text to LoadSettingsText, which writes it into a fresh
 * temporary directory, so each case reads only its own file. The cases fix the scan rules: tags
 * are matched by line prefix in a fixed order, the last value of a repeated tag wins, and any bad
 * or missing value raises a FatalError naming the file and line.
 */
#include "data/settings.h"

#include <gtest/gtest.h>

#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "data/temp_files.h"

namespace varnok {
namespace {

using Lines = std::vector<std::string>;

// Ends in a slash like TempDir::Dir, since the loaders take a directory prefix rather than a file
// path.
const std::string kFixtures = VARNOK_TEST_DATA "/data/fixtures/";

// Loads a settings file written in Shift_JIS from UTF-8 text.
ProgramSettings LoadSettingsText(std::string_view text) {
  test::TempDir dir;
  // A character CP932 cannot encode throws runtime_error here, before the loader runs, so that
  // failure never appears as a FatalError from the settings code.
  test::WriteBytes(dir / "tessaron.dat", test::ShiftJis(text));
  ProgramSettings settings;
  // settings starts default-constructed, so any field the file leaves unset keeps its default,
  // which the second test relies on.
  LoadSettingsFile(dir.Dir(), settings);
  return settings;
}

TEST(LoadSettingsFile, ReadsEveryTagOfAFullFile) {
  ProgramSettings s;
  LoadSettingsFile(kFixtures, s);
  EXPECT_EQ(s.videoFrameRate, 30);
  EXPECT_EQ(s.frameLengthFactor, 2);
  EXPECT_EQ(s.stafLeft, 8);
  EXPECT_EQ(s.videoWidth, 640);
  EXPECT_EQ(s.videoHeight, 480);
  EXPECT_EQ(s.videoFolder, "C:\\varnok\\movie\\");
  EXPECT_EQ(Lines({s.forwardText, s.neutralText, s.reverseText}), Lines({"前", "切", "後"}));
  EXPECT_EQ(Lines({s.stopText, s.passText, s.stop2Text}), Lines({"停車", "通過", "運転停車"}));
  EXPECT_EQ(Lines({s.neutText, s.neut2Text, s.applyText, s.maintainText, s.removeText}),
            Lines({"ユルメ", "切", "重なり", "保ち", "緩め"}));
  EXPECT_EQ(Lines({s.holdText, s.hold2Text, s.ebText, s.constText, s.carsText, s.tcText}),
            Lines({"抑速", "抑速ブレーキ", "非常", "定速", "両編成", "進行"}));
  EXPECT_EQ(Lines(s.stopsTexts.begin(), s.stopsTexts.end()), Lines({"次は", "停車位置まで"}));
  EXPECT_EQ(Lines(s.doorsTexts.begin(), s.doorsTexts.end()), Lines({"ドア開", "ドア閉"}));
  EXPECT_EQ(Lines(s.gearsTexts.begin(), s.gearsTexts.end()), Lines({"中立", "1段", "変速"}));
  EXPECT_EQ(s.infoLabels, Lines({"速度", "距離", "時刻"}));
  EXPECT_EQ(
      Lines({s.startCaption, s.moveCaption, s.displayCaption, s.controlCaption, s.saveCaption}),
      Lines({"運転開始(&S)", "移動(&M)", "表示(&D)", "コントローラ(&C)", "保存(&S)"}));
}

TEST(LoadSettingsFile, UnsetTextsStayEmptyAndCaptionsKeepTheFormDefaults) {
  // A file with only [Cars]: unset texts become empty strings, while the five captions keep their
  // non-empty defaults.
  ProgramSettings s = LoadSettingsText("[Cars]\n両\n");
  EXPECT_EQ(s.carsText, "両");
  EXPECT_EQ(s.stopText, "");
  EXPECT_EQ(
      Lines({s.startCaption, s.moveCaption, s.displayCaption, s.controlCaption, s.saveCaption}),
      Lines({"Start", "Move", "Display", "Controller(&C)", "Save(&S)"}));
}

TEST(LoadSettingsFile, TagsAreComparedByPrefixInTheirFixedOrder) {
  struct Case {
    const char* file;
    Lines expected;  // stop, stop2, neutral, neut, neut2, forward, reverse, start
  };
  // In the fifth case "[Stop] comment" still counts as [Stop] because only the start of a line is
  // compared. The empty line after [Start] replaces the "Start" default with an empty caption.
  const Case cases[] = {
      {"[Stop2]\nB\n[Stop]\nA\n", {"A", "B", "", "", "", "", "", "Start"}},
      {"[Neutral]\nN\n[Neut]\nM\n[Neut2]\nP\n", {"", "", "N", "M", "P", "", "", "Start"}},
      // A value line that starts with a later tag is also that tag, in the same pass.
      {"[Forward]\n[Reverse]\n後\n", {"", "", "", "", "", "[Reverse]", "後", "Start"}},
      // An earlier tag is not: its value line is gone by the next pass.
      {"[Reverse]\n[Forward]\n前\n", {"", "", "", "", "", "", "[Forward]", "Start"}},
      // The line right after a tag is its value, even when empty.
      {"[Start]\n\n[Stop] comment\n停車\n", {"停車", "", "", "", "", "", "", ""}},
      // A tag given twice: the later value wins.
      {"[Stop]\n1\n[Stop]\n2\n", {"2", "", "", "", "", "", "", "Start"}},
  };
  for (const Case& c : cases) {
    ProgramSettings s = LoadSettingsText(c.file);
    EXPECT_EQ(Lines({s.stopText, s.stop2Text, s.neutralText, s.neutText, s.neut2Text, s.forwardText,
                     s.reverseText, s.startCaption}),
              c.expected)
        << c.file;
  }
}

TEST(LoadSettingsFile, DispAndInfoLabelValues) {
  // "15" lacks the second field of the first value line, and the text after the comma in
  // "4,ignored" is never parsed. 320 is the width, left unchecked, and " 7" shows that a leading
  // blank is accepted.
  std::string file = "[Disp]\n15\n4,ignored\n320\n240\n 7\n[InfoLabel]\n";
  // 105 labels, of which only the first 100 are kept; the surplus is dropped without error because
  // "#" still ends the list.
  for (int i = 0; i < 105; ++i) file += "L" + std::to_string(i) + "\n";
  file += "#\n";
  ProgramSettings s = LoadSettingsText(file);
  EXPECT_EQ(s.videoFrameRate, 15);
  EXPECT_EQ(s.frameLengthFactor, 0);  // the missing second field reads as "0"
  EXPECT_EQ(s.stafLeft, 4);
  EXPECT_EQ(s.videoHeight, 240);
  EXPECT_EQ(s.dispUnused, 7);
  ASSERT_EQ(s.infoLabels.size(), 100u);
  EXPECT_EQ(s.infoLabels.back(), "L99");
}

// Lines are counted from 1, so "30,abc" as the second line of the file ends the message with ":2:
// 30,abc".
TEST(LoadSettingsFile, AnyErrorIsTheSettingsFileMessage) {
  // The message, then the file and the line at fault.
  const struct {
    const char* file;
    const char* at;
  } cases[] = {
      {"[Disp]\n30,abc\n0\n640\n480\n0\n", "tessaron.dat:2: 30,abc"},
      {"[Disp]\n30,1\n0\n640.5\n480\n0\n", "tessaron.dat:4: 640.5"},
      {"[Disp]\n30,1\n0\n640\n", "tessaron.dat:4: "},  // runs past the end
      {"[InfoLabel]\n速度\n距離\n", "tessaron.dat:3: 距離"},  // no terminator
  };
  for (const auto& c : cases) {
    try {
      LoadSettingsText(c.file);
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const FatalError& e) {
      const std::string what = e.what();
      EXPECT_TRUE(what.starts_with("stringファイルに誤りがあります\n")) << what;
      EXPECT_TRUE(what.ends_with(c.at)) << what;
    }
  }
  // A directory without tessaron.dat must also raise FatalError rather than leaving every field at
  // its default.
  test::TempDir empty;
  ProgramSettings s;
  EXPECT_THROW(LoadSettingsFile(empty.Dir(), s), FatalError);
}

TEST(LoadMascon, EntriesBeforeTheFirstTerminator) {
  struct Case {
    std::string file;
    size_t count;
    Lines first;
  };
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "C" + std::to_string(i) + "\r\n";
  // mascon.dat is written as raw bytes, not Shift_JIS. Reading stops at the first line starting
  // with "#", even when that is the first line, and empty lines still count as codes. Thirty CRLF
  // lines with no terminator yield 26 codes, and "C0" matching shows the CR is stripped.
  const Case cases[] = {
      {"#\nTSA50\nTSA45\n", 0, {}},
      {"TSA50\n\nTSA45\n# comment\nTSB10\n", 3, {"TSA50", "", "TSA45"}},
      {thirty, 26, {"C0", "C1"}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::WriteBytes(dir / "mascon.dat", c.file);
    ProgramSettings s;
    // The stale entry proves that the load replaces the list rather than appending to it.
    s.masconCodes = {"stale"};
    LoadMascon(dir.Dir(), s);
    ASSERT_EQ(s.masconCodes.size(), c.count) << c.file;
    // std::equal reads only as many codes as c.first holds, a count the size assertion above has
    // already guaranteed.
    EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), s.masconCodes.begin())) << c.file;
  }
  test::TempDir missing;
  ProgramSettings s;
  // A missing mascon.dat raises DataError, not the FatalError of the settings file.
  EXPECT_THROW(LoadMascon(missing.Dir(), s), DataError);
}

}  // namespace
}  // namespace varnok
