// The server's per-tick step of the trains: received messages first, then,
// for every train on the track by its type, TRAFFIC trains driven along
// their movement authority (speed posts, signals, the path's end, other
// trains, junctions set against them, curves), LOOSE cars rolling under
// gravity against friction until they rest as STATIC, PLAYER trains watched
// for their state, overspeed and closed signals; then the server's
// train-position list, the ring alarm for trains held at a closed entrance
// signal, and the trains window's counters. A dispatcher client does not run
// it: its server sends the trains' movements.
#pragma once

struct MultTrain;

// dt: the elapsed game time in seconds (the tick caps it at 1). With no time
// elapsed (dt <= 0) no train is driven or rolled.
void SimulateTrains(float dt);

// The rules of one train's type, as the step applies them.
void DriveTrafficTrain(MultTrain& train, float dt);
void RollLooseTrain(MultTrain& train, float dt);
void WatchPlayerTrain(MultTrain& train, float dt);
