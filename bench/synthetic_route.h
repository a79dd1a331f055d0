// A large MSTS installation made up for the route loader's benchmark: a
// global tsection.dat and one route whose track database repeats a station
// pattern (a passing loop with platforms and signals, two sidings, speed posts
// and mileposts) until it holds the asked number of track nodes, laid section
// by section so that its geometry holds together. The files are written in
// the real syntax (UTF-16LE with a byte-order mark, CR LF). The signal items
// use the sample line's signal types: its sigcfg.dat and scripts are copied
// beside the track database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct SyntheticRoute {
  std::filesystem::path mstsFolder;  // the installation; its route is ROUTES/SYNTH
  std::u16string routeDir;           // "SYNTH"
  std::u16string fileName;           // "synth": the .tdb's base name, lower-case
  std::uint32_t nodeCount = 0;
  std::uint32_t itemCount = 0;
  std::uintmax_t fileBytes = 0;      // the three track files the loader reads, together
};

// Writes an installation with about nodeCount track nodes (at least one
// station pattern) into a fresh folder under the system's temporary folder.
// Each size is written once per process and its folder removed at exit.
const SyntheticRoute& SyntheticRouteOfSize(std::uint32_t nodeCount);

// Points the route globals (routeContext, mstsFolder, routeFolder) at a route
// of an installation, as a session would before LoadRouteData.
void UseRoute(const std::filesystem::path& msts, std::u16string_view routeDir, std::u16string_view fileName);
