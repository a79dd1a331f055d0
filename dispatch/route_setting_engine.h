// The route-setting engine: the checks that list a setting for a train and
// that cancel one, the test whether a path of a train route is free, and the
// server's pass over the settings every tick, which throws a free path's
// junctions, gives the train its movement authority beyond the route and
// follows the train over it (waiting, set or partly set, occupied, passed).
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

struct MultRouteSetting;
struct MultTrain;
struct QELTrainRoutePath;
struct TrackPosition;

// Checks a new setting for the train and lists it (AddRouteSetting). False
// with the reason in error; the setting is then not listed and stays the
// caller's. Unless noQuestion, a destination track with a train on it is put
// to the operator as a question first.
bool SetTrainRoute(MultRouteSetting* setting, std::uint32_t trainId, std::u16string& error, bool noQuestion,
                   bool fromServer);
// Drops a listed setting, giving the train its authority back up to the end
// of its earlier setting. Refused with the reason in error for a route the
// train occupies, and (unless force) when the operator declines the question
// asked for a train close to or already on the route. With send the removal
// is announced (RemoveRouteSetting); without it the setting is only freed.
// An unlisted setting gives false and leaves error as it was.
bool CancelRouteSetting(MultRouteSetting* setting, std::u16string& error, bool force, bool send, bool fromServer);
// Every listed setting of the train, in list order, with force.
void CancelTrainRouteSettings(MultTrain& train, bool send);

// Whether the junction points of the path from index on (from the last
// backwards when reversed) are free for the train: not locked, held by no
// other train and, with checkOccupants, no other train's car on the track
// between them. In partial mode a point that blocks still passes when a route
// point was reached before it: index then tells how many points lead there
// and position (when given) is where the train arrives at it. When every
// point passes, index is the point count.
bool CheckTrainRoutePathFree(QELTrainRoutePath& path, bool reversed, bool partial, bool checkOccupants,
                             const MultTrain* train, std::uint16_t& index, TrackPosition* position);

// One pass of the engine over the listed settings; the passed ones are freed
// at its end.
void ProcessRouteSettings();
