// A file the program writes as it runs (a recording, a trace): every write
// and the close are checked, and the first failure is kept with the file's
// name and the system's reason, so that a full disk is said, not a file
// quietly cut short.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

class OutputFile {
 public:
  // Creates or empties `path`; `what` names it in messages ("the
  // recording"). Raises std::runtime_error saying why it cannot.
  OutputFile(std::string path, const std::string& what);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffered; false once anything failed. After a failure nothing more is
  // written.
  bool Write(std::string_view text);
  // Hands everything written so far to the system.
  bool Flush();
  // Flushes and closes; false when that or anything before it failed.
  bool Close();

  bool Failed() const { return !error_.empty(); }
  // "cannot write WHAT PATH: reason", or empty.
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  bool Fail(int error);

  std::string path_;
  std::string named_;  // what and path, as messages name the file
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

}  // namespace varnok
