// What the report window shows: a heading, the run chart as a picture, the
// station table and the list of interventions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/picture.h"

namespace varnok {

struct ReportWindowView {
  std::string caption = "運転記録";
  std::string heading;  // the line, the train and the totals
  std::shared_ptr<const Picture> chart;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> interventions;
  std::string note;  // where the report was saved, or why it was not
};

}  // namespace varnok
