// Writing the data files as the program's users write them: Shift_JIS (CP932)
// text with CR LF line ends.
#pragma once

#include <string>
#include <vector>

namespace varnok {

class DataFile {
 public:
  DataFile& Line(const std::string& utf8 = "");
  DataFile& Tag(const std::string& tag, const std::string& comment = "");
  // Appends "a,b,c" from the given fields.
  template <typename... T>
  DataFile& Row(const T&... fields) {
    std::string s;
    (Append(s, fields), ...);
    if (!s.empty()) s.pop_back();
    return Line(s);
  }
  DataFile& End() { return Line("#"); }
  const std::vector<std::string>& lines() const { return lines_; }
  // Converts to CP932; throws std::runtime_error when a character has no
  // Shift_JIS form, so a typo in a text cannot slip into the data set.
  void Save(const std::string& path) const;

 private:
  static void Append(std::string& s, const std::string& v) { s += v + ","; }
  static void Append(std::string& s, const char* v) { s += std::string(v) + ","; }
  static void Append(std::string& s, int v) { s += std::to_string(v) + ","; }
  static void Append(std::string& s, long v) { s += std::to_string(v) + ","; }
  static void Append(std::string& s, long long v) { s += std::to_string(v) + ","; }
  static void Append(std::string& s, double v);
  std::vector<std::string> lines_;
};

std::string ToCp932(const std::string& utf8);
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace varnok
