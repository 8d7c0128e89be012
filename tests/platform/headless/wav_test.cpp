/*
 * Tests the WAV parser on files built byte by byte with the fixture helpers. A file that parses
 * yields its rate, its channel count and its samples interleaved as 16-bit values; one that fails
 * yields nothing plus a reason in the error string. LoadWav puts the path before that reason, and
 * DownmixToMono averages the channels of each frame.
 */
#include "platform/wav.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless/sound_fixtures.h"

namespace varnok {
namespace {

// Copies each float's bits with memcpy and writes them little-endian, as a float data chunk stores
// them.
std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
  std::vector<uint8_t> out;
  for (float value : values) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutLe(out, bits, 4);
  }
  return out;
}

// Builds an extensible format chunk: tag 0xFFFE, a 22-byte extension, and a sub-format whose first
// two bytes carry the real tag and whose other 14 bytes are zero.
std::vector<uint8_t> ExtensibleFormat(int subTag, int channels, int rate, int bits) {
  std::vector<uint8_t> fmt = FormatChunk(0xFFFE, channels, rate, bits);
  PutLe(fmt, 22, 2);    // extension size
  PutLe(fmt, bits, 2);  // valid bits
  PutLe(fmt, 0, 4);     // channel mask
  PutLe(fmt, subTag, 2);
  fmt.resize(fmt.size() + 14);  // rest of the sub-format GUID
  return fmt;
}

struct DecodeCase {
  const char* name;
  std::vector<uint8_t> file;
  int rate;
  int channels;
  std::vector<int16_t> samples;
};

TEST(Wav, DecodesEverySampleFormatTo16Bit) {
  // Expected values: 8-bit 0, 128 and 255 become -32768, 0 and 127 x 256 = 32512; 24-bit drops the
  // low byte; float 0.5 becomes 16384 and -2.0 lies outside the range and comes out as -32767; a
  // 3-byte chunk is followed by one pad byte.
  const std::vector<DecodeCase> cases = {
      {"8-bit unsigned mono",
       RiffWave({{"fmt ", FormatChunk(1, 1, 11025, 8)}, {"data", {0, 128, 255}}}),
       11025,
       1,
       {-32768, 0, 32512}},
      {"16-bit stereo",
       RiffWave({{"fmt ", FormatChunk(1, 2, 44100, 16)}, {"data", {0x34, 0x12, 0x00, 0x80}}}),
       44100,
       2,
       {0x1234, -32768}},
      {"24-bit keeps the top 16 bits",
       RiffWave({{"fmt ", FormatChunk(1, 1, 48000, 24)}, {"data", {0xFF, 0x34, 0x12}}}),
       48000,
       1,
       {0x1234}},
      {"float, clipped",
       RiffWave({{"fmt ", FormatChunk(3, 1, 8000, 32)}, {"data", FloatBytes({0.5f, -2.0f})}}),
       8000,
       1,
       {16384, -32767}},
      {"extensible PCM",
       RiffWave({{"fmt ", ExtensibleFormat(1, 1, 22050, 16)}, {"data", {0x01, 0x00}}}),
       22050,
       1,
       {1}},
      {"odd chunk before the format is skipped with its pad byte",
       RiffWave({{"LIST", {'a', 'b', 'c'}},
                 {"fmt ", FormatChunk(1, 1, 8000, 16)},
                 {"data", {0x02, 0x00}}}),
       8000,
       1,
       {2}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto sound = ParseWav(c.file, &error);
    ASSERT_TRUE(sound) << error;
    EXPECT_EQ(sound->rate, c.rate);
    EXPECT_EQ(sound->channels, c.channels);
    EXPECT_EQ(sound->samples, c.samples);
  }
}

TEST(Wav, DataChunkLongerThanTheFileIsReadAsFarAsItGoes) {
  std::vector<uint8_t> file = RiffWave({{"fmt ", FormatChunk(1, 1, 8000, 16)}});
  // The data chunk claims 0xFFFFFFFF bytes but five follow: two whole 16-bit samples are read and
  // the odd last byte is dropped, giving 2 / 8000 s.
  file.insert(file.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 2, 0, 3});
  const auto sound = ParseWav(file, nullptr);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->samples, (std::vector<int16_t>{1, 2}));
  EXPECT_DOUBLE_EQ(sound->Seconds(), 2.0 / 8000);
}

TEST(Wav, RejectsFilesItCannotUseWithAReason) {
  const struct {
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {{}, "not a WAVE file"},
      {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a WAVE file"},
      {RiffWave({{"data", {0, 0}}}), "format chunk"},
      {RiffWave({{"fmt ", {1, 0}}, {"data", {0, 0}}}), "format chunk"},
      {RiffWave({{"fmt ", FormatChunk(1, 1, 8000, 16)}}), "data chunk"},
      {RiffWave({{"fmt ", FormatChunk(2, 1, 8000, 4)}, {"data", {0, 0}}}), "unsupported"},
      {RiffWave({{"fmt ", FormatChunk(1, 0, 8000, 16)}, {"data", {0, 0}}}), "unsupported"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseWav(c.file, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Wav, LoadNamesThePathInItsError) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(LoadWav(dir.File("missing.wav"), &error));
  // Errors read as the path, a colon and the reason.
  EXPECT_EQ(error, dir.File("missing.wav") + ": cannot open the file");
  WriteBytes(dir.File("text.wav"), {'h', 'e', 'l', 'l', 'o'});
  EXPECT_FALSE(LoadWav(dir.File("text.wav"), &error));
  EXPECT_EQ(error, dir.File("text.wav") + ": not a WAVE file");
}

TEST(Wav, DownmixAveragesTheChannels) {
  // Frames average to (100 + 300) / 2 = 200, the two minima stay -32768, and 32767 with -32768
  // gives 0.
  WavSound stereo{8000, 2, {100, 300, -32768, -32768, 32767, -32768}};
  const WavSound mono = DownmixToMono(stereo);
  EXPECT_EQ(mono.channels, 1);
  EXPECT_EQ(mono.rate, 8000);
  EXPECT_EQ(mono.samples, (std::vector<int16_t>{200, -32768, 0}));
}

}  // namespace
}  // namespace varnok
