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
// names are relative to `dir`. `files` (when given) gets the number of data
// files read: settings, controller codes, trains and routes.
std::vector<DataProblem> CheckDataSet(const std::string& dir, int* files = nullptr);

// The problems of the one route file `routeFile` in the data set `dir`, with
// the settings it is read with, as CheckDataSet reports them.
std::vector<DataProblem> CheckRouteFile(const std::string& dir, const std::string& routeFile);

// "12 data files checked, no problems" or "...: 1 error, 2 warnings".
std::string CheckSummary(const std::vector<DataProblem>& problems, int files);

// "file:line: error: message" lines, or with `json` one JSON object.
void PrintProblems(const std::vector<DataProblem>& problems, bool json, std::ostream& out);

// 0 clean, 1 warnings only, 2 errors.
int ExitStatus(const std::vector<DataProblem>& problems);

}  // namespace varnok
