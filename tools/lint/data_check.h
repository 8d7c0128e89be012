// The data-file checker behind varnok-lint: loads every settings, train and
// route file of a data set with the program's own loaders, then looks for
// what loads but cannot work.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "data/diagnostics.h"

namespace varnok {

// Every problem of the data set in `dir`, in file order and by line; file
// names are relative to `dir`.
std::vector<DataProblem> CheckDataSet(const std::string& dir);

// "file:line: error: message" lines, or with `json` one JSON object.
void PrintProblems(const std::vector<DataProblem>& problems, bool json, std::ostream& out);

// 0 clean, 1 warnings only, 2 errors.
int ExitStatus(const std::vector<DataProblem>& problems);

}  // namespace varnok
