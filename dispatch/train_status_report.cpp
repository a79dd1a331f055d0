// The trains' status report.
#include "dispatch/train_status_report.h"

#include "dispatch/game_clock.h"
#include "dispatch/trains.h"
#include "platform/wide_format.h"
#include "route/track/track_queries.h"

namespace {

constexpr std::uint32_t kAspectStopAndProceed = 1;

// Empty for a train the report does not describe (a STATIC one).
std::u16string StateText(const MultTrain& train) {
  std::u16string text;
  // A traffic train not yet started reads as stopped, whatever its speed, and gets no distances.
  if (train.type == kTrainTraffic && (train.flags & kTrainStarted) == 0) {
    text = u"остановлен";
  } else if (train.type == kTrainPlayer || train.type == kTrainTraffic || train.type == kTrainLoose) {
    // Only a speed of exactly 0 counts as waiting; a negative one still reads as moving.
    text = train.speed == 0 ? u"ожидает" : u"движется";
    // A path length of -1 means there is none, and the phrase is left out; 0 is still printed.
    if (train.pathLength >= 0) text += platform::FormatWide(u", до конца маршрута %0.0f м", train.pathLength);
    if (train.signalAspect == kAspectStopAndProceed)
      text += platform::FormatWide(u", до закрытого сигнала %0.0f м", train.signalDistance);
  }
  if (!text.empty()) text += u". Около " + FindNearestStationName(train.head.position);
  return text;
}

}  // namespace

std::vector<std::u16string> TrainStatusLines(std::int32_t typeFilter) {
  // The clock is in seconds: 45296 gives 12:34:56.
  const std::int32_t day = gameClockDay;
  std::vector<std::u16string> lines{
      platform::FormatWide(u"[%02i:%02i:%02i]", day / 3600, day / 60 % 60, day % 60)};
  for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
    if ((train->flags & kTrainOnTrack) == 0) continue;
    // The filter is the type plus 1, so 3 lets through type 2 alone, and 0 or less lets every type
    // through.
    if (typeFilter > 0 && train->type != typeFilter - 1) continue;
    const std::u16string text = StateText(*train);
    if (text.empty()) continue;
    lines.push_back(platform::FormatWide(u"Поезд %s(%u): ", train->name, train->number) + text);
  }
  return lines;
}

std::vector<std::u16string> ComposeTrainStatus(const std::vector<std::u16string>& earlier, std::int32_t typeFilter) {
  std::vector<std::u16string> lines = TrainStatusLines(typeFilter);
  // The separating line is added even when there is no earlier report.
  lines.emplace_back();
  lines.insert(lines.end(), earlier.begin(), earlier.end());
  return lines;
}
