// Problems of data files with the line they stand on, for the data-file
// checker. A drive passes no sink to the loaders and stops at the first error
// with its message; a checker passes one and every failing section is noted
// with the same message while the scan goes on.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/CommonUtil.h"

namespace varnok {

struct DataProblem {
  std::string file;   // as the loader opened it
  int line = 0;       // 0: the file as a whole
  bool error = true;  // false: a warning
  std::string message;
};

// The lines of a section's tag and of the last value line its handler read.
struct SectionSpan {
  int tagLine = 0;
  int lastLine = 0;
};

class DataDiagnostics {
 public:
  void Add(DataProblem problem) { problems_.push_back(std::move(problem)); }
  const std::vector<DataProblem>& Problems() const { return problems_; }

  // The last occurrence of `tag` in `file`, which is the one whose values win;
  // nullptr when the file has none.
  const SectionSpan* Section(const std::string& file, const std::string& tag) const;

  // A watch for the scan of `file`: it notes each section and turns each
  // failure into an error on the current line. `message` runs inside the
  // catch block and gives the text a drive would show for the failure.
  ScanWatch Watch(const std::string& file, const LineReader& in,
                  std::function<std::string()> message);

 private:
  std::vector<DataProblem> problems_;
  std::map<std::string, std::map<std::string, SectionSpan>> sections_;
};

// Inside a catch block: the message for the error being handled. A
// FatalError carries its own; any other error is the file's error message
// `fileError` followed by what went wrong, in brackets.
std::string FailureMessage(const std::string& fileError);

}  // namespace varnok
