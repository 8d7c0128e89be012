// The conventions shared by every data file: the line source, the section
// scan, value conversions and the small helpers other subsystems use.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// A conversion or input error inside a loader. Loaders catch it and raise the
// FatalError with their own message.
struct DataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A data file refused whole before its lines are read (missing, no regular
// file, too large, no text): what() names the file and says why, and the
// loaders show it under their own message.
struct DataFileError : DataError {
  using DataError::DataError;
};

// Decodes the bytes of a data file into UTF-8 lines. Shift_JIS (CP932) unless
// the file starts with a UTF-8 byte-order mark (which is dropped); CR LF, lone
// LF and lone CR end a line; a final line without a line break still counts.
// Bytes that cannot be decoded become U+FFFD.
std::vector<std::string> DecodeDataLines(const std::vector<unsigned char>& bytes);

// Line-by-line reading of one file. Every read replaces the current line;
// reading past the end yields empty lines.
class LineReader {
 public:
  explicit LineReader(std::vector<std::string> lines);
  // Through the path resolver; raises DataFileError when the file cannot be
  // read, is larger than 16 MB or holds no text (UTF-16, or binary bytes).
  static LineReader Open(const std::string& path);

  bool Eof() const { return next_ >= lines_.size(); }
  // Reads one line and makes it current ("" past the end).
  const std::string& Next();
  const std::string& Current() const { return current_; }
  // True once a read went past the last line.
  bool PastEnd() const { return pastEnd_; }
  // The number (from 1) of the current line; the last line's once past the
  // end, 0 before the first read.
  int LineNumber() const { return static_cast<int>(next_); }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
  std::string current_;
  bool pastEnd_ = false;
};

// True when the first tag.size() bytes of `line` equal `tag` (case-sensitive).
bool TagMatches(std::string_view line, std::string_view tag);

// One tag test of a file: the tag and the handler that reads its value lines.
struct SectionTest {
  std::string tag;
  std::function<void(LineReader&)> handler;
  // Optional section label to make current before the handler runs.
  std::string label;
};

// What a data-file checker learns from a scan; a drive watches none. Each
// handled section is noted with the lines of its tag and of the last line its
// handler read (a later occurrence of the tag notes it again), also when the
// handler failed. A failure is reported from inside its catch block, so
// `failed` may rethrow to look at the error; the scan then goes on with the
// next line instead of ending the load.
struct ScanWatch {
  std::function<void(const std::string& tag, int tagLine, int lastLine)> section;
  std::function<void()> failed;
};

// Runs one handler under a watch; false when it failed.
bool RunWatched(LineReader& in, const std::string& tag,
                const std::function<void(LineReader&)>& handler, const ScanWatch& watch);

// Runs the section scan: until the end of the file, read a line, then apply
// every test in order to whatever line is current at that moment. `label`
// (when not null) is set to a test's non-empty label before its handler runs.
// The scan ends once a handler has read past the end of the file.
void ScanSections(LineReader& in, const std::vector<SectionTest>& tests,
                  std::string* label = nullptr, const ScanWatch* watch = nullptr);

// Reads the value lines of a list section up to its terminator (a line whose
// first character is '#'), calling `row` for each. The terminator stays
// current. Reaching the end of the file raises DataError.
void ReadList(LineReader& in, const std::function<void(const std::string&)>& row);

// True for a terminator line.
bool IsTerminator(std::string_view line);

// Value kinds. Each raises DataError on anything but a valid number; spaces
// and tabs around the number are allowed, '.' is the decimal separator and an
// exponent may follow.
int32_t ToInt(std::string_view text);
long double ToDecimal(std::string_view text);
// Exactly four decimal places as value x 10000, rounded halves to even.
int64_t ToFixed4(std::string_view text);

// A value its field's meaning confines to [lo, hi]; anything else raises
// DataError, so no later arithmetic on it can overflow.
template <typename T>
T InRange(T value, T lo, T hi) {
  if (!(value >= lo && value <= hi)) throw DataError("number out of range");  // NaN too
  return value;
}

// The n-th comma-separated field (n >= 1); "0" past the last field; "" for n <= 0.
std::string CommaField(const std::string& line, int n);

// Halves away from zero.
int64_t RoundHalfAway(long double x);
// Nearest, halves to the even neighbour.
int64_t RoundHalfEven(long double x);

// Part 0: directory with its trailing separator; part 1: the file name (at
// most 256 characters). Splits at the last backslash or slash; any other
// part gives "".
std::string SplitPath(const std::string& path, int part);

// Whole seconds of sound: data size (offset 40) / byte rate (offset 28).
// Returns 0 and fills `error` (when given) if the file cannot be read.
int WavSeconds(const std::string& path, std::string* error = nullptr);

// True when the file starts with the canonical PCM header WavSeconds reads:
// RIFF WAVE, a 16-byte "fmt " chunk at byte 12 with format tag 1, and "data"
// at byte 36. Any other header has other values at those offsets.
bool IsCanonicalPcmWav(const std::string& path);

}  // namespace varnok
