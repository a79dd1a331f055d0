// The session tests' server session of the bundled sample route, opened in
// place (its files are only read) with the simulation's curve limits.
#pragma once

#include <cstdint>

// False when the sample installation is absent or the route does not open.
bool SampleInstallationPresent();
bool OpenSampleLine(std::int32_t startHour = 12);
// Closes it and forgets the installation.
void CloseSampleLine();
