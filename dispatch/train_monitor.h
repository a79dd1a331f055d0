// The train monitor of a dispatcher client, where no simulation runs: the
// look-ahead of moving trains, the closed-signal events (a client raises
// them itself, the server's simulation raises them there), the ring alarm
// and the trains window's rows and counters. The closed-signal watch and the
// counting are the simulation's too.
#pragma once

#include <cstdint>

struct MultTrain;

// What the trains window's four counters show.
struct TrainCounts {
  std::uint32_t total = 0, moving = 0, waiting = 0, atSignal = 0;
  // A train on the track faster than 0.2 m/s moves; otherwise a PLAYER
  // train, or a TRAFFIC train not started, waits.
  void CountMotion(const MultTrain& train);
};

// For a PLAYER or TRAFFIC train: whether a closed signal stands ahead. A
// driver less than 100 m before it and faster than 0.1 m/s approaches it
// (medium above 10 m/s) and, when two steps of stepSeconds and a metre would
// take him past it, passes it; neither event is announced. A train held at a
// closed entrance signal raises the ring alarm. Speeds count by their size,
// whichever end leads.
bool WatchClosedSignalAhead(MultTrain& train, float stepSeconds);

// One heartbeat of a connected dispatcher client, over every train of the
// list; the ring alarm is cleared first.
void UpdateTrainMonitor();
