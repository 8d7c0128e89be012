/*
 * Reads data files as UTF-8 lines and converts their text fields into checked numbers. Bytes are
 * read and checked by LineReader::Open, decoded by DecodeDataLines through an iconv-backed
 * converter, and split into lines. ScanSections then walks the lines and hands each tagged section
 * to its handler, which pulls value lines with Next, ReadList and the To* conversions. Every
 * conversion either returns a value inside its range or throws DataError, so malformed input stops
 * at the loader rather than reaching arithmetic. Rounding, path splitting and WAV header helpers
 * sit alongside for other subsystems.
 */
#include "data/CommonUtil.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

#include "platform/files.h"

namespace varnok {

namespace {

// U+FFFD encoded in UTF-8; one is emitted for each byte that cannot be decoded.
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Without a converter every byte outside ASCII is undecodable.
std::string AsciiOnly(std::string_view in) {
  std::string out;
  for (char c : in) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += kReplacementChar;
    }
  }
  return out;
}

// Owns one iconv descriptor that converts to UTF-8. If iconv_open fails it returns (iconv_t)-1,
// which Usable detects: the destructor then closes nothing and Convert falls back to AsciiOnly.
// Copying is deleted so the descriptor is closed exactly once.
class Utf8Converter {
 public:
  explicit Utf8Converter(const char* encoding) : cd_(iconv_open("UTF-8", encoding)) {}
  ~Utf8Converter() {
    if (Usable()) iconv_close(cd_);
  }
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;

  // A byte that starts no valid sequence becomes U+FFFD and decoding resumes
  // at the next byte, so one bad byte costs one character.
  std::string Convert(std::string_view in) {
    if (!Usable()) return AsciiOnly(in);
    std::string out;
    std::array<char, 4096> buffer;
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    // Each pass fills the 4096-byte buffer and appends what was written. E2BIG only means the
    // buffer is full, so the loop simply continues from where iconv stopped.
    while (left > 0) {
      char* dst = buffer.data();
      size_t room = buffer.size();
      size_t rc = iconv(cd_, &src, &left, &dst, &room);
      out.append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
      // Any other failure (an invalid or truncated sequence) skips a single byte, and the null
      // call resets the converter's shift state before decoding resumes.
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
        out += kReplacementChar;
        ++src;
        --left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

// CR LF counts as one break; a lone CR or LF ends a line too. For example, "a\r\nb" gives
// {"a","b"} and "a\n\n" gives {"a",""}. A trailing break adds no empty line, and empty text gives
// no lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Strips only spaces and tabs. A text made only of blanks gives an empty view.
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The parts of a decimal number: [sign] digits [. digits] [e [sign] digits],
// with at least one digit before the exponent.
struct DecimalParts {
  bool negative = false;
  // Both digit fields are views into the parsed text, so they stay valid only while that text
  // lives.
  std::string_view intDigits;
  std::string_view fracDigits;
  long exponent = 0;
};

// Consumes the leading run of digits, which may be empty.
std::string_view TakeDigits(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  std::string_view digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

// Consumes at most one leading sign; returns true only for '-', and false when there is no sign.
bool TakeSign(std::string_view& text) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
  bool negative = text[0] == '-';
  text.remove_prefix(1);
  return negative;
}

// Accepts "-.5e3", "5." and "+7". It rejects "." and "e3" (no mantissa digit), "1e" (exponent
// without digits) and anything with trailing characters.
std::optional<DecimalParts> ParseDecimal(std::string_view text) {
  DecimalParts parts;
  parts.negative = TakeSign(text);
  parts.intDigits = TakeDigits(text);
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    parts.fracDigits = TakeDigits(text);
  }
  if (parts.intDigits.empty() && parts.fracDigits.empty()) return std::nullopt;
  if (!text.empty() && (text[0] == 'e' || text[0] == 'E')) {
    text.remove_prefix(1);
    bool negative = TakeSign(text);
    std::string_view digits = TakeDigits(text);
    if (digits.empty()) return std::nullopt;
    // Saturated: beyond this any non-zero value overflows or rounds to zero.
    constexpr long kLimit = 1'000'000;
    // For example, an exponent of "99999999" stops growing at 1000000.
    for (char c : digits) parts.exponent = std::min(kLimit, parts.exponent * 10 + (c - '0'));
    if (negative) parts.exponent = -parts.exponent;
  }
  if (!text.empty()) return std::nullopt;
  return parts;
}

// Appends decimal digits to `value`; false on overflow of `limit`.
bool AccumulateDigits(uint64_t& value, std::string_view digits, uint64_t limit) {
  for (char c : digits) {
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value) || value > limit) {
      return false;
    }
  }
  return true;
}

// Halves to even from the digits dropped below the last kept one.
bool RoundsUp(std::string_view dropped, uint64_t kept) {
  if (dropped.empty() || dropped[0] < '5') return false;
  if (dropped[0] > '5') return true;
  if (dropped.substr(1).find_first_not_of('0') != std::string_view::npos) return true;
  return kept % 2 == 1;
}

// `digits` x 10^-shift rounded halves to even; nullopt beyond `limit`.
std::optional<uint64_t> ScaleRounded(std::string_view digits, long shift, uint64_t limit) {
  uint64_t magnitude = 0;
  if (digits.empty()) return 0;
  // No digits are dropped, only zeros appended. A uint64_t holds at most 20 digits, so longer
  // strings are refused before accumulating.
  if (shift <= 0) {
    size_t zeros = static_cast<size_t>(-shift);
    bool fits = digits.size() + zeros <= 20 &&
                AccumulateDigits(magnitude, std::string(digits) + std::string(zeros, '0'), limit);
    return fits ? std::optional(magnitude) : std::nullopt;
  }
  if (static_cast<size_t>(shift) > digits.size()) return 0;  // below a tenth of a unit
  size_t kept = digits.size() - static_cast<size_t>(shift);
  if (!AccumulateDigits(magnitude, digits.substr(0, kept), limit)) return std::nullopt;
  // When rounding would lift the value past the limit, nullopt is returned.
  if (RoundsUp(digits.substr(kept), magnitude) && magnitude++ == limit) return std::nullopt;
  return magnitude;
}

// Saturates at the int64 bounds and maps NaN to 0, so no out-of-range cast can happen.
int64_t ClampToInt64(long double x) {
  if (std::isnan(x)) return 0;
  if (x >= 0x1p63L) return INT64_MAX;
  if (x < -0x1p63L) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// Counts UTF-8 lead bytes and cuts before the (count+1)-th code point. For example, with count 2,
// "aéb" gives "aé", keeping both bytes of é.
std::string FirstCodePoints(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && seen++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// Assembles the four bytes starting at offset, least significant first.
uint32_t LittleEndian32(const std::array<unsigned char, 44>& header, size_t offset) {
  return static_cast<uint32_t>(header[offset]) | static_cast<uint32_t>(header[offset + 1]) << 8 |
         static_cast<uint32_t>(header[offset + 2]) << 16 |
         static_cast<uint32_t>(header[offset + 3]) << 24;
}

int WavFailure(std::string* error, const std::string& message) {
  if (error) *error = message;
  return 0;
}

}  // namespace

// Only a leading BOM selects UTF-8; every other file is decoded as CP932.
std::vector<std::string> DecodeDataLines(const std::vector<unsigned char>& bytes) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  bool utf8 = raw.starts_with(kBom);
  if (utf8) raw.remove_prefix(kBom.size());
  return SplitLines(Utf8Converter(utf8 ? "UTF-8" : "CP932").Convert(raw));
}

LineReader::LineReader(std::vector<std::string> lines) : lines_(std::move(lines)) {}

namespace {

// Why the bytes are no text a data file is written in; "" when they are.
std::string NotText(std::vector<unsigned char>& bytes) {
  auto startsWith = [&bytes](unsigned char a, unsigned char b) {
    return bytes.size() >= 2 && bytes[0] == a && bytes[1] == b;
  };
  if (startsWith(0xFF, 0xFE) || startsWith(0xFE, 0xFF)) {
    return "UTF-16 のファイルです (Shift_JIS か UTF-8 で保存してください)";
  }
  // Some Windows tools pad a file with NULs at its end.
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  if (std::ranges::find(bytes, 0) != bytes.end()) return "テキストファイルではありません";
  return {};
}

}  // namespace

// NotText runs only on bytes that were actually read, and may trim their trailing NULs before
// decoding.
LineReader LineReader::Open(const std::string& path) {
  std::string problem;
  auto bytes = ReadFileBytes(path, kMaxDataFileBytes, &problem);
  if (bytes) problem = NotText(*bytes);
  if (!problem.empty()) throw DataFileError(DisplayPath(path) + ": " + problem);
  return LineReader(DecodeDataLines(*bytes));
}

// Past the end, next_ stops advancing, so LineNumber keeps reporting the last line while the
// current line reads as empty.
const std::string& LineReader::Next() {
  if (next_ < lines_.size()) {
    current_ = lines_[next_++];
  } else {
    current_.clear();
    pastEnd_ = true;
  }
  return current_;
}

bool TagMatches(std::string_view line, std::string_view tag) { return line.starts_with(tag); }

bool RunWatched(LineReader& in, const std::string& tag,
                const std::function<void(LineReader&)>& handler, const ScanWatch& watch) {
  // Taken before the handler runs, this is the tag's own line; the later LineNumber call gives the
  // last line the handler read.
  const int tagLine = in.LineNumber();
  bool done = true;
  try {
    handler(in);
  } catch (...) {
    if (watch.failed) watch.failed();
    done = false;
  }
  if (watch.section) watch.section(tag, tagLine, in.LineNumber());
  return done;
}

// A handler can move the reader, so later tests in the same pass look at the line it left current
// (for example, a list terminator), not at the tag line.
void ScanSections(LineReader& in, const std::vector<SectionTest>& tests, std::string* label,
                  const ScanWatch* watch) {
  while (!in.Eof()) {
    in.Next();
    for (const SectionTest& test : tests) {
      if (!TagMatches(in.Current(), test.tag)) continue;
      if (label && !test.label.empty()) *label = test.label;
      if (!watch) {
        test.handler(in);
      } else if (!RunWatched(in, test.tag, test.handler, *watch)) {
        // A watched failure skips the remaining tests, and the scan continues with the next line.
        break;
      }
      if (in.PastEnd()) return;
    }
  }
}

// Empty lines are not terminators, so they reach `row` as rows.
void ReadList(LineReader& in, const std::function<void(const std::string&)>& row) {
  for (;;) {
    if (in.Eof()) throw DataError("list section not closed by a '#' line");
    const std::string& line = in.Next();
    if (IsTerminator(line)) return;
    row(line);
  }
}

bool IsTerminator(std::string_view line) { return !line.empty() && line[0] == '#'; }

// Both "-2147483648" and "+5" are accepted. "2147483648", "1.0" and a blank text all throw.
int32_t ToInt(std::string_view text) {
  std::string_view digits = Trim(text);
  bool negative = TakeSign(digits);
  uint64_t magnitude = 0;
  uint64_t limit = negative ? uint64_t{1} << 31 : INT32_MAX;
  if (digits.empty() || !AllDigits(digits) || !AccumulateDigits(magnitude, digits, limit)) {
    throw DataError("not an integer: " + Quoted(text));
  }
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                       : static_cast<int64_t>(magnitude));
}

long double ToDecimal(std::string_view text) {
  std::string_view number = Trim(text);
  // ParseDecimal enforces the grammar first, so from_chars only ever sees forms accepted here, not
  // "inf", "nan" or hex.
  if (!ParseDecimal(number)) throw DataError("not a number: " + Quoted(text));
  // std::from_chars rejects a leading '+', and the grammar check guarantees the text is not empty.
  if (number[0] == '+') number.remove_prefix(1);
  long double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A value too large for long double makes from_chars report an error, which becomes "out of
  // range".
  if (ec != std::errc() || end != number.data() + number.size()) {
    throw DataError("number out of range: " + Quoted(text));
  }
  return value;
}

// For "1.23456", digits are "123456" and shift is 5-0-4=1. ScaleRounded keeps "12345", sees the
// dropped "6" and returns 12346. For "2e-3", shift is 0+3-4=-1, giving 20.
int64_t ToFixed4(std::string_view text) {
  auto parts = ParseDecimal(Trim(text));
  if (!parts) throw DataError("not a number: " + Quoted(text));
  std::string digits = std::string(parts->intDigits) + std::string(parts->fracDigits);
  // Leading zeros are dropped so the 20-digit bound counts only significant digits; all zeros
  // leave an empty string, which scales to 0.
  digits.erase(0, digits.find_first_not_of('0'));
  // The value times 10000 is `digits` x 10^-shift.
  long shift = static_cast<long>(parts->fracDigits.size()) - parts->exponent - 4;
  uint64_t limit = parts->negative ? uint64_t{1} << 63 : INT64_MAX;
  auto magnitude = ScaleRounded(digits, shift, limit);
  if (!magnitude) throw DataError("number out of range: " + Quoted(text));
  // The subtraction is unsigned, so a magnitude of 2^63 converts to INT64_MIN.
  return parts->negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
}

// For "a,b": n=1 gives "a", n=2 gives "b" and n=3 gives "0". A line without commas gives the whole
// line for n=1.
std::string CommaField(const std::string& line, int n) {
  std::string result;
  std::string_view rest = line;
  while (n > 0) {
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return n == 1 ? std::string(rest) : "0";
    result = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
    --n;
  }
  return result;
}

// Both roundings run a few hundred times a frame. llrint rounds in the
// floating-point environment's mode, to nearest with halves to even (nothing
// in the program changes it), and costs none of the control-word switches of
// a cast to an integer on x87. Far from zero the plain forms keep the clamping.
constexpr long double kPlainRoundingFrom = 0x1p62L;

// Within ±2^62, llrint of x±0.5 is corrected to truncation. For example, 0.3 shifts to 0.8, llrint
// gives 1, which is above 0.8, so the result is 0. 2.5 shifts to 3.0 and stays 3, while -2.5 gives
// -3.
int64_t RoundHalfAway(long double x) {
  const long double shifted = x >= 0 ? x + 0.5L : x - 0.5L;
  if (!(shifted > -kPlainRoundingFrom && shifted < kPlainRoundingFrom)) {
    return ClampToInt64(std::trunc(shifted));
  }
  const int64_t nearest = std::llrint(shifted);
  if (x >= 0 && nearest > shifted) return nearest - 1;
  if (x < 0 && nearest < shifted) return nearest + 1;
  return nearest;
}

int64_t RoundHalfEven(long double x) {
  // Beyond ±2^62, the floor and its fraction decide: for example, a fraction of exactly .5 goes up
  // only when the floor is odd. The result is then clamped.
  if (!(x > -kPlainRoundingFrom && x < kPlainRoundingFrom)) {
    const long double below = std::floor(x);
    const long double fraction = x - below;  // exact for every finite x
    const bool up = fraction > 0.5L || (fraction == 0.5L && std::fmod(below, 2.0L) != 0);
    return ClampToInt64(up ? below + 1 : below);
  }
  return std::llrint(x);
}

// For "dir\\sub\\a.txt", part 0 gives "dir\\sub\\" and part 1 gives "a.txt". A path without a
// separator gives "" for part 0 and the whole name for part 1.
std::string SplitPath(const std::string& path, int part) {
  constexpr size_t kMaxNameLength = 256;
  // Found in the slashed path, which has the same length: a cp932 name may
  // hold the byte of a backslash inside a character.
  size_t separator = WithSlashes(path).rfind('/');
  bool found = separator != std::string::npos;
  if (part == 0) return found ? path.substr(0, separator + 1) : std::string();
  if (part == 1) {
    return FirstCodePoints(found ? std::string_view(path).substr(separator + 1) : path,
                           kMaxNameLength);
  }
  return {};
}

// For example, a data size of 441000 and a byte rate of 176400 give 2; the fraction is dropped.
// The INT_MAX cap matters only when the byte rate is very small.
int WavSeconds(const std::string& path, std::string* error) {
  const auto head = ReadFileHead(path, 44);
  if (!head) return WavFailure(error, "Cannot open file " + Quoted(DisplayPath(path)));
  if (head->size() < 44) {
    return WavFailure(error, "Stream read error: " + Quoted(DisplayPath(path)));
  }
  std::array<unsigned char, 44> header{};
  std::ranges::copy(*head, header.begin());
  uint32_t byteRate = LittleEndian32(header, 28);
  uint32_t dataSize = LittleEndian32(header, 40);
  if (byteRate == 0) return WavFailure(error, "Division by zero: " + Quoted(DisplayPath(path)));
  return static_cast<int>(std::min<uint32_t>(dataSize / byteRate, INT_MAX));
}

// Checks only the fixed fields the 44-byte header layout places at offsets 0, 8, 12, 16, 20 and
// 36.
bool IsCanonicalPcmWav(const std::string& path) {
  const auto head = ReadFileHead(path, 44);
  if (!head || head->size() < 44) return false;
  std::array<unsigned char, 44> header{};
  std::ranges::copy(*head, header.begin());
  auto is = [&](size_t offset, const char* text) {
    return std::equal(text, text + 4, header.begin() + static_cast<long>(offset));
  };
  const bool pcmTag = header[20] == 1 && header[21] == 0;
  return is(0, "RIFF") && is(8, "WAVE") && is(12, "fmt ") && LittleEndian32(header, 16) == 16 &&
         pcmTag && is(36, "data");
}

}  // namespace varnok
