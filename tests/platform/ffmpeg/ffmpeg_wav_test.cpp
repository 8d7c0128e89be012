/*
 * Tests DecodeWav, LoadWav and DownmixToMono. RIFF files built by hand with RiffWave and
 * FormatChunk check header parsing and the conversion of each sample layout to 16 bits. Files that
 * FFmpeg encodes through test::EncodeWav are decoded and compared with the tone that went in,
 * channel by channel. Broken, oversized or non-WAVE inputs check that the decode fails and that
 * its error text begins with the expected reason.
 */
#include "platform/ffmpeg/ffmpeg_wav.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/ffmpeg/wav_writer.h"
#include "platform/headless/sound_fixtures.h"

namespace varnok {
namespace {

// Each float's IEEE bit pattern goes in as 4 little-endian bytes, which is how format-3 data
// chunks hold samples; memcpy copies the bits without a type-punning cast.
std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
  std::vector<uint8_t> out;
  for (float value : values) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutLe(out, bits, 4);
  }
  return out;
}

// The 16-byte plain header is followed by 22 extension bytes: valid bits (2), channel mask (4,
// here 0), and the 16-byte sub-format GUID. The GUID's first two bytes carry the real format tag
// that the decoder must use in place of 0xFFFE.
std::vector<uint8_t> ExtensibleFormat(int subTag, int channels, int rate, int bits) {
  std::vector<uint8_t> fmt = FormatChunk(0xFFFE, channels, rate, bits);
  PutLe(fmt, 22, 2);    // extension size
  PutLe(fmt, bits, 2);  // valid bits
  PutLe(fmt, 0, 4);     // channel mask
  PutLe(fmt, subTag, 2);
  // The rest of the sub-format GUID, the same for every format.
  for (uint8_t b :
       {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
    fmt.push_back(b);
  }
  return fmt;
}

// One whole file as bytes, plus the rate, channel count and interleaved 16-bit samples DecodeWav
// must return for it.
struct DecodeCase {
  const char* name;
  std::vector<uint8_t> file;
  int rate;
  int channels;
  std::vector<int16_t> samples;
};

TEST(Wav, DecodesHandWrittenHeadersTo16Bit) {
  // Worked values. Unsigned 8-bit is shifted by 128 and scaled by 256, so 0, 128, 255 become
  // -32768, 0, 32512. The 24-bit bytes FF 34 12 read as 0x1234FF and keep 0x1234. Float 0.5 gives
  // 16384, and -2.0 is clipped to -32768. The 3-byte "junk" chunk is followed by a pad byte that
  // must be skipped before "fmt ".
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
      {"float in the plain header, clipped",
       RiffWave({{"fmt ", FormatChunk(3, 1, 8000, 32)}, {"data", FloatBytes({0.5f, -2.0f})}}),
       8000,
       1,
       {16384, -32768}},
      {"extensible PCM",
       RiffWave({{"fmt ", ExtensibleFormat(1, 1, 22050, 16)}, {"data", {0x01, 0x00}}}),
       22050,
       1,
       {1}},
      {"odd chunk before the format is skipped with its pad byte",
       RiffWave({{"junk", {'a', 'b', 'c'}},
                 {"fmt ", FormatChunk(1, 1, 8000, 16)},
                 {"data", {0x02, 0x00}}}),
       8000,
       1,
       {2}},
      {"an empty data chunk is a sound of no length",
       RiffWave({{"fmt ", FormatChunk(1, 2, 8000, 16)}, {"data", {}}}),
       8000,
       2,
       {}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto sound = DecodeWav(c.file, &error);
    // On failure DecodeWav fills error, and that text is printed with the failed assertion.
    ASSERT_TRUE(sound) << error;
    EXPECT_EQ(sound->rate, c.rate);
    EXPECT_EQ(sound->channels, c.channels);
    EXPECT_EQ(sound->samples, c.samples);
  }
}

// Relative RMS difference of `decoded` from `original` in one channel, at the
// lag up to `maxLag` frames where they agree best (some codecs start late).
double RelativeError(const WavSound& decoded, const std::vector<int16_t>& original, int channels,
                     int channel, int maxLag, int* lagFound = nullptr) {
  // Frames are counted from the original. The decoded sound may be longer, because of padding or a
  // late start.
  const long frames = static_cast<long>(original.size()) / channels;
  double best = HUGE_VAL;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double error = 0, energy = 0;
    // Stops at whichever runs out first after the shift, so a larger lag compares fewer frames.
    for (long i = 0; i < frames && i + lag < decoded.Frames(); ++i) {
      const double want = original[static_cast<size_t>(i * channels + channel)];
      const double got = decoded.samples[static_cast<size_t>((i + lag) * channels + channel)];
      error += (got - want) * (got - want);
      energy += want * want;
    }
    // A channel with no energy never counts as a match, because sqrt(error/energy) would divide by
    // zero.
    const double relative = energy > 0 ? std::sqrt(error / energy) : HUGE_VAL;
    // Strict comparison, so when two lags give the same error the earliest one is reported.
    if (relative < best) {
      best = relative;
      if (lagFound) *lagFound = lag;
    }
  }
  return best;
}

// Bytes 20 and 21 hold the little-endian format tag when "fmt " is the first chunk: they come
// after the 12-byte RIFF/WAVE header and the 8-byte chunk header. at() throws on a file shorter
// than that.
int FormatTag(const std::vector<uint8_t>& file) { return file.at(20) | file.at(21) << 8; }

struct CodecCase {
  const char* codec;
  int rate;
  int channels;
  int formatTag;     // what the muxer writes: the header the case covers
  double maxError;   // relative RMS difference from the samples encoded
  int maxLag;        // frames the decoded sound may start late
  long extraFrames;  // a block codec fills its last block
};

// Every codec of the issue, in the headers FFmpeg's muxer writes for them as
// Windows programs do: a file that loads but sounds wrong fails here.
TEST(Wav, DecodesEveryCodecCloseToWhatWasEncoded) {
  // A maxError of 0 asks for exact samples, so the PCM cases must round-trip bit for bit. Lossy
  // codecs get a tolerance, and block codecs get room for a padded last block.
  const CodecCase cases[] = {
      {"pcm_u8", 11025, 1, 1, 0.05, 0, 0},
      {"pcm_s16le", 44100, 2, 1, 0, 0, 0},
      {"pcm_s16le", 96000, 2, 0xFFFE, 0, 0, 0},  // above 48 kHz: extensible
      {"pcm_s24le", 48000, 1, 0xFFFE, 0, 0, 0},
      {"pcm_s32le", 22050, 2, 0xFFFE, 0, 0, 0},
      {"pcm_f32le", 22050, 1, 0xFFFE, 0, 0, 0},
      {"pcm_mulaw", 8000, 1, 7, 0.03, 0, 0},
      {"pcm_alaw", 8000, 2, 6, 0.03, 0, 0},
      {"adpcm_ms", 22050, 1, 2, 0.05, 0, 2048},
      {"adpcm_ms", 44100, 2, 2, 0.05, 0, 2048},
      {"adpcm_ima_wav", 22050, 1, 0x11, 0.06, 0, 2048},
      {"adpcm_ima_wav", 11025, 2, 0x11, 0.06, 0, 2048},
      {"libgsm_ms", 8000, 1, 0x31, 0.15, 0, 320},
      // LAME starts 1105 frames late in a file without its own header.
      {"libmp3lame", 22050, 1, 0x55, 0.15, 1200, 2500},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.rate) + " Hz " +
                 std::to_string(c.channels) + " ch");
    // An FFmpeg lacking one of these encoders fails the test instead of passing it silently. The
    // loop still goes on to the other cases.
    if (!test::HasEncoder(c.codec)) {
      ADD_FAILURE() << "FFmpeg cannot write " << c.codec;
      continue;
    }
    // The second channel at half the level, so a swap or a mix shows.
    std::vector<int16_t> original = test::Tone(c.rate, c.channels, 1.5);
    // Starts at sample 1 and steps by the channel count, so for stereo only the second channel is
    // halved; for mono the condition skips every sample.
    for (size_t i = 1; i < original.size(); i += static_cast<size_t>(c.channels)) {
      if (c.channels == 2) original[i] = static_cast<int16_t>(original[i] / 2);
    }
    const std::vector<uint8_t> file = test::EncodeWav({c.codec, c.rate, c.channels}, original);
    EXPECT_EQ(FormatTag(file), c.formatTag);
    std::string error;
    const auto sound = DecodeWav(file, &error);
    ASSERT_TRUE(sound) << error;
    EXPECT_EQ(sound->rate, c.rate);
    EXPECT_EQ(sound->channels, c.channels);
    const long frames = static_cast<long>(original.size()) / c.channels;
    // The decoded sound may not be shorter than the input. Fixed-block encoders pad their last
    // block with silence, up to extraFrames more.
    EXPECT_GE(sound->Frames(), frames);
    EXPECT_LE(sound->Frames(), frames + c.extraFrames);
    for (int channel = 0; channel < c.channels; ++channel) {
      EXPECT_LE(RelativeError(*sound, original, c.channels, channel, c.maxLag), c.maxError)
          << "channel " << channel;
    }
  }
}

TEST(Wav, DataChunkLongerThanTheFileIsReadAsFarAsItGoes) {
  std::vector<uint8_t> file = RiffWave({{"fmt ", FormatChunk(1, 1, 8000, 16)}});
  // The data size claims 0xFFFFFFFF bytes, but only 5 follow. That is two whole samples plus a
  // lone byte, which is dropped, giving 2/8000 seconds.
  file.insert(file.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 2, 0, 3});
  const auto sound = DecodeWav(file, nullptr);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->samples, (std::vector<int16_t>{1, 2}));
  EXPECT_DOUBLE_EQ(sound->Seconds(), 2.0 / 8000);

  // A recorder that stopped halfway through an ADPCM file.
  const auto tone = test::Tone(22050, 1, 2.0);
  std::vector<uint8_t> cut = test::EncodeWav({"adpcm_ima_wav", 22050, 1}, tone);
  // Halving the encoded bytes of a 2-second tone leaves about 1 second of blocks. The 0.1 s margin
  // covers the header and a partial last block.
  cut.resize(cut.size() / 2);
  std::string error;
  const auto half = DecodeWav(cut, &error);
  ASSERT_TRUE(half) << error;
  EXPECT_NEAR(half->Seconds(), 1.0, 0.1);
}

TEST(Wav, RejectsFilesItCannotUseWithAReason) {
  // The inputs are: empty, an AVI RIFF, an ID3-tagged MP3 start, no format chunk, a 2-byte format
  // chunk, no data chunk, a rate of 0, an unknown tag, 40-bit PCM and zero channels.
  const struct {
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {{}, "not a WAVE file"},
      {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a WAVE file"},
      {{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFB}, "not a WAVE file"},
      {RiffWave({{"data", {0, 0}}}), "unusable WAVE file"},
      {RiffWave({{"fmt ", {1, 0}}, {"data", {0, 0}}}), "unusable WAVE file"},
      {RiffWave({{"fmt ", FormatChunk(1, 1, 8000, 16)}}), "unusable WAVE file"},
      {RiffWave({{"fmt ", FormatChunk(1, 1, 0, 16)}, {"data", {0, 0}}}), "unusable WAVE file"},
      {RiffWave({{"fmt ", FormatChunk(0x1234, 1, 8000, 4)}, {"data", {0, 0}}}),
       "the sound format 0x1234 cannot be decoded"},
      {RiffWave({{"fmt ", FormatChunk(1, 1, 8000, 40)}, {"data", {0, 0, 0, 0, 0}}}),
       "the sound format 0x0001 cannot be decoded"},
      {RiffWave({{"fmt ", FormatChunk(1, 0, 8000, 16)}, {"data", {0, 0}}}),
       "WAVE file without sound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string error;
    EXPECT_FALSE(DecodeWav(c.file, &error));
    // rfind at position 0 checks only that the error begins with the reason, so details may follow
    // it.
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
  }
}

TEST(Wav, MetadataClaimingGigabytesIsNeverAllocated) {
  // An INFO list whose tag claims 640 MB, and a bext chunk after the sound
  // claiming 800 MB: a few hundred bytes, decoded with every allocation of
  // FFmpeg held under 16 MB.
  std::vector<uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'};
  PutLe(info, 0x26262626, 4);
  info.insert(info.end(), {'a', 'b', 'c', 'd'});
  std::vector<uint8_t> file =
      RiffWave({{"fmt ", FormatChunk(1, 1, 8000, 16)}, {"LIST", info}, {"data", {1, 0, 2, 0}}});
  // The bext header is appended after the file RiffWave built, and only 700 of its claimed bytes
  // are present.
  file.insert(file.end(), {'b', 'e', 'x', 't'});
  PutLe(file, 0x30000000, 4);
  file.resize(file.size() + 700, 'x');
  // The cap applies to every FFmpeg allocation in the process. That is why it is restored right
  // after the decode, before an ASSERT can return early and leave it in place.
  av_max_alloc(16 << 20);
  std::string error;
  const auto sound = DecodeWav(file, &error);
  av_max_alloc(INT_MAX);
  ASSERT_TRUE(sound) << error;
  EXPECT_EQ(sound->samples, (std::vector<int16_t>{1, 2}));
}

TEST(Wav, RefusesASoundOverAnHour) {
  // At 100 samples a second an hour is small enough to write.
  auto hourAt100Hz = [](int extraSamples) {
    // At 100 Hz, one hour of 8-bit mono is 360000 one-byte samples, and 0x80 is silence. Exactly
    // one hour is accepted; one sample more is refused.
    return RiffWave({{"fmt ", FormatChunk(1, 1, 100, 8)},
                     {"data", std::vector<uint8_t>(360000 + extraSamples, 0x80)}});
  };
  std::string error;
  const auto hour = DecodeWav(hourAt100Hz(0), &error);
  ASSERT_TRUE(hour) << error;
  EXPECT_EQ(hour->Seconds(), 3600.0);
  EXPECT_FALSE(DecodeWav(hourAt100Hz(1), &error));
  EXPECT_EQ(error, "the sound is longer than an hour");
}

TEST(Wav, FfmpegSaysNothingOnStderrAndItsReasonJoinsOurs) {
  const auto tone = test::Tone(8000, 1, 0.5);
  std::vector<uint8_t> noData = test::EncodeWav({"adpcm_ms", 8000, 1}, tone);
  const auto data =
      std::search(noData.begin(), noData.end(), std::begin("data"), std::begin("data") + 4);
  ASSERT_NE(data, noData.end());
  std::copy_n("junk", 4, data);
  ::testing::internal::CaptureStderr();
  std::string error;
  const bool decoded = DecodeWav(noData, &error).has_value();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(decoded);
  EXPECT_EQ(said, "");
  // The error starts with our reason, and FFmpeg's own reason follows in parentheses; the stderr
  // capture shows its log output is silenced.
  EXPECT_EQ(error.rfind("unusable WAVE file (", 0), 0u) << error;
}

TEST(Wav, LoadNamesThePathInItsError) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(LoadWav(dir.File("missing.wav"), &error));
  // Each LoadWav error is the path, a colon, and then the reason.
  EXPECT_EQ(error, dir.File("missing.wav") + ": ファイルがありません");
  std::filesystem::create_directory(dir.File("folder.wav"));
  EXPECT_FALSE(LoadWav(dir.File("folder.wav"), &error));
  EXPECT_EQ(error, dir.File("folder.wav") + ": 通常のファイルではありません");
  WriteBytes(dir.File("text.wav"), {'h', 'e', 'l', 'l', 'o'});
  EXPECT_FALSE(LoadWav(dir.File("text.wav"), &error));
  EXPECT_EQ(error, dir.File("text.wav") + ": not a WAVE file");

  // A file is read as it decodes, to the same samples as its bytes.
  const auto tone = test::Tone(22050, 2, 0.3);
  test::WriteWav(dir.File("ima.wav"), {"adpcm_ima_wav", 22050, 2}, tone);
  const auto fromFile = LoadWav(dir.File("ima.wav"), &error);
  ASSERT_TRUE(fromFile) << error;
  const auto fromBytes = DecodeWav(test::EncodeWav({"adpcm_ima_wav", 22050, 2}, tone), &error);
  ASSERT_TRUE(fromBytes) << error;
  // Both sides encode the same tone with the same settings. Equal samples show that loading from a
  // path decodes just like decoding the bytes.
  EXPECT_EQ(fromFile->samples, fromBytes->samples);
}

TEST(Wav, DownmixAveragesTheChannels) {
  // Worked values: (100+300)/2 = 200. (-32768-32768)/2 stays at -32768, so the sum must be taken
  // in a type wider than 16 bits. (32767-32768)/2 = -1/2 truncates to 0.
  WavSound stereo{8000, 2, {100, 300, -32768, -32768, 32767, -32768}};
  const WavSound mono = DownmixToMono(stereo);
  EXPECT_EQ(mono.channels, 1);
  EXPECT_EQ(mono.rate, 8000);
  EXPECT_EQ(mono.samples, (std::vector<int16_t>{200, -32768, 0}));
}

}  // namespace
}  // namespace varnok
