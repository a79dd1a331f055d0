// A text summary of a loaded route, one line per record of every table the
// route loader and the signal unit builder make (track sections and shapes,
// nodes, items, the signal configuration with its compiled scripts, signal
// units and station markers) and one per load report. Floats are written
// exactly (hexadecimal), pointers as the index of what they point at, so two
// loads that built the same tables give the same text.
#pragma once

#include <string>
#include <vector>

#include "route/msts/load_reports.h"

namespace routesummary {

// The lines of the current tables, grouped by table; each group begins with
// a line "# table count".
std::vector<std::string> SummaryLines(const std::vector<LoadReport>& reports);

// The lines in groups of up to 256 under each table heading, each group
// reduced to one line "table first-last digest": a summary that names where
// two loads differ without holding the route's data.
std::vector<std::string> Digests(const std::vector<std::string>& lines);

}  // namespace routesummary
