/*
 * Collects data-file lines as UTF-8 strings, with Tag and Row building them and every builder
 * returning *this so calls chain. Row joins its fields through the Append overloads, each of which
 * adds a trailing comma that Row then removes. Save joins the lines with CR LF, converts the whole
 * text to CP932 in a single iconv pass, and writes the bytes with WriteBytes.
 */
#include "datafile.h"

#include <iconv.h>

#include <cstdio>
#include <stdexcept>

namespace varnok {

DataFile& DataFile::Line(const std::string& utf8) {
  lines_.push_back(utf8);
  return *this;
}

DataFile& DataFile::Tag(const std::string& tag, const std::string& comment) {
  return Line(comment.empty() ? tag : tag + " " + comment);
}

void DataFile::Append(std::string& s, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  // Trim trailing zeros so rows read like hand-written ones ("2.5", "0.35").
  std::string t = buf;
  while (t.size() > 1 && t.back() == '0') t.pop_back();
  // For 2.0, "%.4f" gives "2.0000", the zeros are trimmed to "2." and the dot is dropped, leaving
  // "2"; 0.35 becomes "0.35".
  if (t.back() == '.') t.pop_back();
  s += t + ",";
}

std::string ToCp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: CP932 not available");
  // CP932 never needs more bytes than UTF-8 for the same character (kana shrink from 3 to 2
  // bytes), so this buffer is ample.
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("no Shift_JIS form for: " + utf8);
  out.resize(out.size() - outLeft);
  return out;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Buffered write errors can surface only at close, so its result is checked as well.
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

void DataFile::Save(const std::string& path) const {
  std::string text;
  for (const std::string& l : lines_) text += l + "\r\n";
  WriteBytes(path, ToCp932(text));
}

}  // namespace varnok
