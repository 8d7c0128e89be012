/*
 * Checks the CommonUtil helpers for data files. It covers decoding raw bytes into lines, the
 * LineReader cursor and tag matching, the section scanner and list reader, and strict integer,
 * decimal and four-place fixed-point parsing. It also covers comma fields, the two rounding rules,
 * path splitting and WAV header reading. Most tests run a table of cases in a loop and stream the
 * input into the failure message, so a failing row names itself. File tests build their inputs in
 * a test::TempDir, and the WAV tests share the Wav helper, which writes a 44-byte header ahead of
 * the samples.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "data/CommonUtil.h"
#include "data/temp_files.h"

namespace varnok {
namespace {

using Lines = std::vector<std::string>;

// Copies the text's bytes unchanged into the vector DecodeDataLines takes, so a case can hold any
// byte, including ones that are not valid text.
std::vector<unsigned char> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(DecodeDataLines, LineBreaksEncodingsAndBadBytes) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const std::string bom = "\xEF\xBB\xBF";
  // CR LF, a bare LF and a bare CR each end a line. A final break adds no empty line, but a lone
  // "\n" still yields one empty line. Shift_JIS input and bom-prefixed input come out as the same
  // UTF-8 text. In the last two rows each undecodable byte becomes the same three-byte sequence,
  // and the rest of the line is kept.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r\n\r\nc", {"a", "b", "", "c"}},
      {"", {}},
      {"\n", {""}},
      {test::ShiftJis("停車\r\n[Stop]\r\n"), {"停車", "[Stop]"}},
      // 表 and ソ end in byte 0x5C, which must not be taken for a backslash.
      {test::ShiftJis("表示\\ソ\n"), {"表示\\ソ"}},
      {bom + "日本\nx", {"日本", "x"}},
      {"\x81\nA\xFF", {"\xEF\xBF\xBD", "A\xEF\xBF\xBD"}},
      {bom + "\xC3(", {"\xEF\xBF\xBD("}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeDataLines(Bytes(c.bytes)), c.lines) << c.bytes;
  }
}

// Eof turns true as soon as the last line is taken, but PastEnd turns true only after a further
// Next. That Next returns "" and leaves "" as the current line.
TEST(LineReader, ReadsPastTheEndAsEmptyLines) {
  LineReader in({"1"});
  EXPECT_EQ(in.Next(), "1");
  EXPECT_TRUE(in.Eof());
  EXPECT_FALSE(in.PastEnd());
  EXPECT_EQ(in.Next(), "");
  EXPECT_TRUE(in.PastEnd());
  // A counted section that runs out of lines fails on its first number.
  EXPECT_THROW(ToInt(in.Current()), DataError);
}

TEST(LineReader, OpenFailsOnMissingFile) {
  test::TempDir dir;
  // A missing file is reported by a DataError throw, not by an empty reader.
  EXPECT_THROW(LineReader::Open(dir / "none.dat"), DataError);
}

TEST(TagMatches, ComparesThePrefixCaseSensitively) {
  struct Case {
    const char* line;
    const char* tag;
    bool matches;
  };
  // A match needs the line to begin with the whole tag, byte for byte. Text after the tag is
  // allowed. A longer or shorter bracketed name, a case difference, a leading space or a missing
  // closing bracket all fail.
  const Case cases[] = {
      {"[Stop]", "[Stop]", true},     {"[Stop] 停車駅の表示", "[Stop]", true},
      {"[Stop2]", "[Stop]", false},   {"[Stop]", "[Stop2]", false},
      {"[Neutral]", "[Neut]", false}, {"[Neut]", "[Neutral]", false},
      {"[stop]", "[Stop]", false},    {" [Stop]", "[Stop]", false},
      {"", "[Stop]", false},          {"[Stop", "[Stop]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TagMatches(c.line, c.tag), c.matches) << c.line;
}

// Tests [A], [B], [C] in that order; each handler takes one value line.
struct Recorder {
  // Each handler appends its tag followed by the value line it read, so one comparison checks both
  // the order and the content of every match.
  Lines seen;
  // Each lambda captures its own copy of the tag. Capturing `this` ties every handler to this
  // Recorder, so the recorder must outlive the scan. The third field is the label ScanSections
  // reports through its label pointer.
  std::vector<SectionTest> Tests() {
    std::vector<SectionTest> tests;
    for (std::string tag : {"[A]", "[B]", "[C]"}) {
      tests.push_back(
          {tag, [this, tag](LineReader& in) { seen.push_back(tag + in.Next()); }, "label " + tag});
    }
    return tests;
  }
};

TEST(ScanSections, LaterTestsOfThePassSeeTheLastValueLine) {
  Recorder recorder;
  LineReader in({"free text", "[B] comment", "[C]value", "[A]", "[B]"});
  std::string label;
  ScanSections(in, recorder.Tests(), &label);
  // "[C]value" is [B]'s value and then [C]'s tag in the same pass; "[A]", the
  // value of [C], is not matched again by the earlier test [A]; the last [B]
  // reads past the end and ends the scan.
  EXPECT_EQ(recorder.seen, (Lines{"[B][C]value", "[C][A]", "[B]"}));
  // The label ends as the one of the last test that matched, the final [B].
  EXPECT_EQ(label, "label [B]");
}

TEST(ScanSections, ListSectionsStopOnTheirTerminator) {
  Lines rows;
  auto record = [&rows](const std::string& row) { rows.push_back(row); };
  // [After] comes first in the order, so its tag line right after a list is
  // seen only if the list left the terminator current.
  std::vector<SectionTest> tests = {
      {"[After]", [&rows](LineReader& in) { rows.push_back("after " + in.Next()); }, ""},
      {"[List]", [&record](LineReader& in) { ReadList(in, record); }, ""},
  };
  // "# end" closes the first list, so any line starting with "#" ends a list. The empty line
  // before it is kept as a row. The second list ends on a bare "#".
  LineReader closed({"[List]", "a", "", "# end", "[After]", "x", "[List]", "b", "#"});
  ScanSections(closed, tests);
  EXPECT_EQ(rows, (Lines{"a", "", "after x", "b"}));
  EXPECT_EQ(closed.Current(), "#");

  // A list that reaches the end of input without a terminator throws DataError, whether or not it
  // read any rows.
  for (Lines unclosed : {Lines{"[List]", "a", "b"}, Lines{"[List]"}}) {
    LineReader in(unclosed);
    EXPECT_THROW(ScanSections(in, tests), DataError);
  }
}

TEST(ToInt, AcceptsOnlyWholeSigned32BitNumbers) {
  // Surrounding whitespace, one sign and leading zeros are accepted. Fractions, trailing text, a
  // hex prefix, an inner space, a doubled or lone sign and values outside int32 all throw.
  const std::pair<const char*, int32_t> good[] = {
      {"0", 0},
      {"42", 42},
      {" -7\t", -7},
      {"+5", 5},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
  };
  for (auto [text, value] : good) EXPECT_EQ(ToInt(text), value) << text;
  for (const char* bad : {"", " ", "1.5", "12a", "2147483648", "-2147483649", "--1", "+", "-",
                          "0x10", "1 2", "99999999999999999999"}) {
    EXPECT_THROW(ToInt(bad), DataError) << bad;
  }
}

TEST(ToDecimal, ParsesDotDecimalsWithExponent) {
  // The comparisons are exact, so "0.1" must parse to the same long double as the literal 0.1L.
  const std::pair<const char*, long double> good[] = {
      {"1.5", 1.5L}, {" -0.25 ", -0.25L}, {"3", 3.0L},  {"1e3", 1000.0L}, {"2.5E-1", 0.25L},
      {".5", 0.5L},  {"5.", 5.0L},        {"+1", 1.0L}, {"0.1", 0.1L},
  };
  for (auto [text, value] : good) EXPECT_EQ(ToDecimal(text), value) << text;
  // Also rejected: a comma decimal point, an exponent without digits, inf and nan, an exponent too
  // large for the type, and a space after the sign.
  for (const char* bad : {"", "1,5", "abc", "1e", "inf", "nan", ".", "1.2.3", "1e99999", "- 1"}) {
    EXPECT_THROW(ToDecimal(bad), DataError) << bad;
  }
}

TEST(ToFixed4, RoundsTheFifthDecimalHalvesToEven) {
  // The result is the value times 10000, and ties at the fifth decimal go to the even neighbour.
  // For example, 0.00015 is 1.5 units and becomes 2; 0.00025 is 2.5 units and also becomes 2;
  // -1.23455 is -12345.5 and becomes -12346. Any digit past the tie, as in 0.000051, rounds away
  // from it. Exponent forms follow the same rule.
  const std::pair<const char*, int64_t> good[] = {
      {"0.00005", 0},
      {"0.00015", 2},
      {"0.00025", 2},
      {"-1.23455", -12346},
      {"1.23445", 12344},
      {"0.000051", 1},
      {"0.0000499999", 0},
      {"-0.00005", 0},
      {"-0.00015", -2},
      {"12.5", 125000},
      {"3", 30000},
      {"1e-4", 1},
      {"1.5e-4", 2},
      {"2.5e-4", 2},
      {"1e-100", 0},
      {"0e30", 0},
      {"-0.0", 0},
      {" 0.12345 ", 1234},
      {"922337203685477.5807", INT64_MAX},
      {"-922337203685477.5808", INT64_MIN},
  };
  for (auto [text, value] : good) EXPECT_EQ(ToFixed4(text), value) << text;
  // 922337203685477.5808 is one unit above INT64_MAX/10000. "1e100" and "-1e16" leave the int64
  // range once scaled by 10000.
  for (const char* bad : {"", "abc", "1.2x", "922337203685477.5808", "1e100", "-1e16"}) {
    EXPECT_THROW(ToFixed4(bad), DataError) << bad;
  }
}

TEST(CommaField, Corners) {
  struct Case {
    const char* line;
    int n;
    const char* field;
  };
  // Fields are counted from 1 and returned untrimmed. A number past the last field gives "0", zero
  // or a negative number gives "", and an existing empty field, as the third one of "a,b,", gives
  // "".
  const Case cases[] = {
      {"a,b", 1, "a"},     {"a,b", 2, "b"}, {"a,b", 3, "0"}, {"a,,c", 2, ""},
      {"abc", 1, "abc"},   {"abc", 2, "0"}, {"a,b", 0, ""},  {"a,b", -1, ""},
      {" a , b", 2, " b"}, {"a,b,", 3, ""}, {"", 1, ""},     {"", 2, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(CommaField(c.line, c.n), c.field) << c.line << " " << c.n;
}

TEST(Rounding, HalfAwayAndHalfEven) {
  // Both functions saturate to the int64 limits and map NaN to 0. Take 2^63 - 0.5: halves away
  // would give 2^63, and halves to even would also pick 2^63 over the odd 2^63 - 1. Both overflow
  // int64, so both clamp to INT64_MAX.
  const std::tuple<long double, int64_t, int64_t> cases[] = {
      // x, halves away, halves to even
      {2.5L, 3, 2},
      {-2.5L, -3, -2},
      {-0.4L, 0, 0},
      {0.4L, 0, 0},
      {0.5L, 1, 0},
      {-0.5L, -1, 0},
      {1.5L, 2, 2},
      {-1.5L, -2, -2},
      {2.6L, 3, 3},
      {-2.6L, -3, -3},
      {0.0L, 0, 0},
      {1.4999999L, 1, 1},
      {1e30L, INT64_MAX, INT64_MAX},
      {-1e30L, INT64_MIN, INT64_MIN},
      {std::nanl(""), 0, 0},
      {-0.0L, 0, 0},
      // x + 0.5 rounds up to 1 in the sum: the halves-away form keeps that.
      {std::nextafter(0.5L, 0.0L), 1, 0},
      {0x1p62L + 0.5L, (int64_t{1} << 62) + 1, int64_t{1} << 62},
      {-0x1p62L - 1.5L, -(int64_t{1} << 62) - 2, -(int64_t{1} << 62) - 2},
      {0x1p63L - 0.5L, INT64_MAX, INT64_MAX},
      {-0x1p63L, INT64_MIN, INT64_MIN},
  };
  for (auto [x, away, even] : cases) {
    EXPECT_EQ(RoundHalfAway(x), away) << static_cast<double>(x);
    EXPECT_EQ(RoundHalfEven(x), even) << static_cast<double>(x);
  }
}

TEST(SplitPath, SplitsAtTheLastSeparator) {
  struct Case {
    std::string path, dir, name;
  };
  const Case cases[] = {
      {"C:\\varnok\\line_a.dat", "C:\\varnok\\", "line_a.dat"},
      {"/usr/share/x.dat", "/usr/share/", "x.dat"},
      {"a\\b/c", "a\\b/", "c"},
      {"a/b\\c", "a/b\\", "c"},
      {"name.dat", "", "name.dat"},
      {"dir\\", "dir\\", ""},
      {"", "", ""},
      // ソ.dat in cp932, picked from a folder unpacked from a Windows pack:
      // its second byte is that of a backslash.
      {"/home/u/\x83\x5c.dat", "/home/u/", "\x83\x5c.dat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitPath(c.path, 0), c.dir) << c.path;
    EXPECT_EQ(SplitPath(c.path, 1), c.name) << c.path;
  }
  // 300 characters are cut to 256. At three UTF-8 bytes each that is 768 bytes, and the result is
  // the same with or without a directory in front.
  std::string longName;
  for (int i = 0; i < 300; ++i) longName += "駅";
  std::string name = SplitPath("d\\" + longName, 1);
  EXPECT_EQ(name.size(), 256u * 3);  // characters, not bytes
  EXPECT_EQ(SplitPath(longName, 1), name);
  // Part number 2 yields an empty string.
  EXPECT_EQ(SplitPath("a\\b", 2), "");
}

// Writes the four bytes of v lowest first, as the little-endian header fields need.
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A canonical 44-byte header for 8-bit mono PCM, then the samples.
std::string Wav(uint32_t sampleRate, uint32_t dataSize) {
  // The RIFF size is 36 + dataSize, which is the file length less the 8 bytes of the RIFF id and
  // size. Byte rate equals sample rate because each sample takes one byte. Every sample byte is
  // 0x80.
  return "RIFF" + Le32(36 + dataSize) + "WAVEfmt " + Le32(16) + std::string("\1\0\1\0", 4) +
         Le32(sampleRate) + Le32(sampleRate) + std::string("\1\0\x08\0", 4) + "data" +
         Le32(dataSize) + std::string(dataSize, '\x80');
}

TEST(WavSeconds, WholeSecondsFromTheHeader) {
  test::TempDir dir;
  test::WriteBytes(dir / "sound/horn.wav", Wav(8000, 20000));
  std::string error;
  // 20000 bytes at 8000 per second is 2.5 seconds, reported as 2, so the value is truncated. The
  // file is written as sound/horn.wav and found as Sound\HORN.WAV, so neither case nor separator
  // style has to match.
  EXPECT_EQ(WavSeconds(dir.Dir() + "Sound\\HORN.WAV", &error), 2);
  EXPECT_EQ(error, "");

  test::WriteBytes(dir / "zero.wav", Wav(0, 100));
  test::WriteBytes(dir / "short.wav", "RIFF");
  // A zero sample rate, a header cut after four bytes and a missing file each give 0 and set an
  // error text.
  for (std::string name : {"zero.wav", "short.wav", "missing.wav"}) {
    error.clear();
    EXPECT_EQ(WavSeconds(dir / name, &error), 0) << name;
    EXPECT_NE(error, "") << name;
  }
  // The error pointer may be omitted.
  EXPECT_EQ(WavSeconds(dir / "missing.wav"), 0);
}

TEST(IsCanonicalPcmWav, OnlyTheHeaderWhoseOffsetsTheByteRuleReads) {
  const std::string canonical = Wav(8000, 100);
  // Copies the canonical file and overwrites `bytes` at offset `at`. Offset 0 is the RIFF id, 16
  // the format chunk size, 20 the format tag and 36 the data chunk id.
  auto with = [&](size_t at, const std::string& bytes) {
    return std::string(canonical).replace(at, bytes.size(), bytes);
  };
  const struct {
    const char* name;
    std::string file;
    bool canonical;
  } cases[] = {
      {"8-bit PCM, 44-byte header", canonical, true},
      {"MS ADPCM", with(20, std::string("\2\0", 2)), false},
      {"extensible", with(20, "\xFE\xFF"), false},
      {"an 18-byte format chunk", with(16, Le32(18)), false},
      {"another chunk before the data", with(36, "LIST"), false},
      {"big-endian RIFX", with(0, "RIFX"), false},
      {"cut inside the header", canonical.substr(0, 40), false},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    test::WriteBytes(dir / "a.wav", c.file);
    EXPECT_EQ(IsCanonicalPcmWav(dir / "a.wav"), c.canonical) << c.name;
  }
  EXPECT_FALSE(IsCanonicalPcmWav(dir / "missing.wav"));
  test::WriteBytes(dir / "sound/horn.wav", canonical);
  // The name is matched regardless of case and separator, as in WavSeconds.
  EXPECT_TRUE(IsCanonicalPcmWav(dir.Dir() + "Sound\\HORN.WAV"));
}

}  // namespace
}  // namespace varnok
