// A server session of the bundled sample route, opened in place (its files
// are only read) with the simulation's curve limits, and route settings of
// its train routes.
#pragma once

#include <cstdint>

struct MultRouteSetting;
struct MultTrain;

// False when the sample installation is absent or the route does not open.
bool SampleInstallationPresent();
bool OpenSampleLine(std::int32_t startHour = 12);
// Closes it and forgets the installation.
void CloseSampleLine();

// A new unlisted setting of the train route with this id for the train,
// from the route's start to its end, found 100 m ahead.
MultRouteSetting* SampleRouteSetting(std::uint32_t routeId, MultTrain* train);
