// A data pack as it comes from Windows, end to end: the small demo with its
// sounds in the codecs Windows tools write (IMA and MS ADPCM, mu-law, A-law),
// its sound folder and a chime under Japanese names in capitals, zipped with
// cp932 names and backslashes; varnok-import unpacks it and the program
// drives it.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ffmpeg/ffmpeg_wav.h"
#include "platform/ffmpeg/wav_writer.h"
#include "run_command.h"
#include "run_program.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

// The demo data set is built under the binary directory; the test asserts its line file exists
// before reading anything from it.
const std::string kDemo = std::string(VARNOK_BINARY_DIR) + "/demo-small";
const std::string kImport = std::string(VARNOK_BINARY_DIR) + "/tools/import/varnok-import";

// Reads the whole file in binary mode, so CP932 text and sound data pass through byte for byte.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Converts in a single iconv call into a buffer of twice the input plus 16 bytes, then trims the
// unused tail that outLeft reports. A failed conversion fails the test and names the text, but the
// partial output is still returned.
std::string Convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  std::string out(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  EXPECT_NE(done, static_cast<size_t>(-1)) << text;
  out.resize(out.size() - outLeft);
  return out;
}

// The search resumes after the inserted text. Replacing "sound\\" with the folder name plus a
// backslash therefore never rescans the text it just wrote.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The codec a Windows sound editor might have saved each folder's sounds in.
const char* CodecFor(const std::string& relative) {
  // Files outside these four folders get null and keep their original bytes.
  if (relative.starts_with("sound/route/")) return "adpcm_ima_wav";
  if (relative.starts_with("sound/train/")) return "adpcm_ms";
  if (relative.starts_with("sound/kanko/")) return "pcm_mulaw";
  if (relative.starts_with("sound/motor/")) return "pcm_alaw";
  return nullptr;
}

struct Entry {
  std::string name;  // UTF-8, backslashes
  std::string data;
};

// Entries are stored uncompressed, and their names are converted from the locale's UTF-8 to CP932
// header bytes.
void WriteWindowsZip(const std::string& path, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // No UTF-8 flag, names in the ANSI code page: what Windows' own tools write.
  ASSERT_EQ(archive_write_set_options(a, "hdrcharset=CP932,compression=store"), ARCHIVE_OK)
      << archive_error_string(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    // ARCHIVE_WARN is the lowest result accepted, so a header that only draws a warning still
    // passes.
    ASSERT_GE(archive_write_header(a, entry), ARCHIVE_WARN) << archive_error_string(a);
    archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

TEST(WindowsPack, ImportedWithAdpcmSoundsAndCp932NamesItDrives) {
  // libarchive reads the pathnames given to it in the current locale, so LC_CTYPE must be UTF-8
  // for the Japanese names to reach CP932 correctly.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  ASSERT_TRUE(fs::exists(kDemo + "/line_Local1.dat")) << "the demo data set is missing";
  char tmpl[] = "/tmp/varnok-winpack-XXXXXX";
  const std::string tmp = mkdtemp(tmpl);

  const std::string top = "湖東線パック";
  const std::string soundFolder = "効果音";      // for "sound"
  const std::string chime = "到着チャイム.wav";  // for "arrival_chime.wav"
  std::vector<Entry> entries;
  int converted = 0;
  // Each regular file of the demo becomes one zip entry, with its path taken relative to the demo
  // folder.
  for (const auto& file : fs::recursive_directory_iterator(kDemo)) {
    if (!file.is_regular_file()) continue;
    const std::string relative = fs::relative(file.path(), kDemo).generic_string();
    std::string data = ReadBytes(file.path());
    // A sound in a codec folder is decoded to samples and re-encoded at the same rate and channel
    // count. At least 101 files must be converted this way.
    if (const char* codec = CodecFor(relative)) {
      std::string error;
      const auto sound = LoadWav(file.path().string(), &error);
      ASSERT_TRUE(sound) << error;
      const auto bytes = test::EncodeWav({codec, sound->rate, sound->channels}, sound->samples);
      data.assign(bytes.begin(), bytes.end());
      ++converted;
    }
    // Only backslashed "sound\" references are rewritten, as the data files write paths. The text
    // goes back to CP932 so the data files stay in Shift_JIS.
    if (relative.ends_with(".dat")) {
      // The data files name the renamed files, in Shift_JIS as ever.
      std::string text = Convert(data, "UTF-8", "CP932");
      ReplaceAll(text, "sound\\", soundFolder + "\\");
      ReplaceAll(text, "arrival_chime.wav", chime);
      data = Convert(text, "CP932", "UTF-8");
    }
    std::string name = relative;
    // substr(6) drops the six characters of "sound/".
    if (name.starts_with("sound/")) name = soundFolder + "/" + name.substr(6);
    ReplaceAll(name, "arrival_chime.wav", chime);
    // Letters in capitals where the data files write them small.
    if (name.starts_with(soundFolder + "/route/")) {
      std::transform(name.begin() + static_cast<long>(soundFolder.size()), name.end(),
                     name.begin() + static_cast<long>(soundFolder.size()),
                     [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    }
    name = top + "/" + name;
    std::replace(name.begin(), name.end(), '/', '\\');
    entries.push_back({name, data});
  }
  ASSERT_GT(converted, 100);
  WriteWindowsZip(tmp + "/pack.zip", entries);
  const std::string zip = ReadBytes(tmp + "/pack.zip");
  // Finding the CP932 bytes of the chime's full path in the raw zip shows the names were not
  // stored as UTF-8.
  ASSERT_NE(
      zip.find(Convert(top + "\\" + soundFolder + "\\ROUTE\\到着チャイム.WAV", "CP932", "UTF-8")),
      std::string::npos)
      << "the names are cp932 bytes in the archive";

  // The config home inside tmp keeps the importer's store away from the user's, and leak checks
  // are off for the child processes.
  const std::string env = "XDG_CONFIG_HOME=" + tmp + "/config ASAN_OPTIONS=detect_leaks=0 ";
  const testing::CommandResult imported =
      testing::RunCommand("cd " + tmp + " && " + env + kImport + " pack.zip lines 2>&1");
  ASSERT_EQ(imported.status, 0) << imported.out;
  // On disk the import keeps the top folder, the Japanese folder and the capitals, with slashes in
  // place of backslashes.
  const std::string folder = tmp + "/lines/" + top;
  EXPECT_TRUE(fs::exists(folder + "/" + soundFolder + "/ROUTE/" + "到着チャイム.WAV"));
  EXPECT_NE(imported.out.find("varnok --data \"" + folder + "\""), std::string::npos)
      << imported.out;

  // The import prints the folder, and driving is done with it headless for 100 seconds on
  // autodrive, printing the final state as JSON.
  const testing::ProgramRun drive =
      testing::RunProgram("--headless --data \"" + folder +
                              "\" --route line_Local1.dat --train train_1000.dat"
                              " --autodrive --seconds 100 --print-state",
                          env);
  ASSERT_EQ(drive.status, 0) << drive.err;
  const auto state = nlohmann::json::parse(drive.out);
  EXPECT_GT(state["odometerCm"].get<double>(), 30000) << "it drove";
  bool chimeLoaded = false;
  int adpcmChannels = 0;
  // Channel file names are compared as the data files write them: with the Japanese folder and a
  // backslash, not as the names on disk.
  for (const auto& channel : state["channels"]) {
    const std::string file = channel["file"];
    chimeLoaded |= file.ends_with(chime);
    adpcmChannels += file.starts_with(soundFolder + "\\") ? 1 : 0;
  }
  EXPECT_TRUE(chimeLoaded);
  EXPECT_GT(adpcmChannels, 20);
  EXPECT_GE(state["stationEvents"].size(), 2u) << "it stopped at a station on the way";
  fs::remove_all(tmp);
}

}  // namespace
}  // namespace varnok
