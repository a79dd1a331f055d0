// The status report of the trains: the game time, then one line for each
// train on the track that passes the trains window's type filter (where it
// stands or goes, how far to its path's end and to a closed signal, the
// station it is near), newest report on top of the earlier ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// typeFilter: the index of the trains window's type filter, 0 for every
// type, else the train type + 1.
std::vector<std::u16string> TrainStatusLines(std::int32_t typeFilter);

// What the report window shows after a report: the new lines, an empty line,
// then what it showed before.
std::vector<std::u16string> ComposeTrainStatus(const std::vector<std::u16string>& earlier, std::int32_t typeFilter);
