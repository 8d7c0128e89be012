// The run report as the series its chart draws: the platform's chart knows
// nothing of reports.
#pragma once

#include "platform/cairo/run_chart.h"
#include "report/run_report.h"

namespace varnok {

RunChart RunChartOf(const RunReport& report);

}  // namespace varnok
