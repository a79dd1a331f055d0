// The train routes editor's generators, which fill the route data in bulk
// from the rows chosen in its lists: station tracks near exits, train routes
// between points with a first path each, and the missing or broken paths of
// routes. Paths are built by the console's path editing, started and
// cancelled at once. Each reports its counts in a message box.
#pragma once

#include <optional>
#include <string>

class TrainRoutesEditor;

// The radius query's texts and its first answer.
inline constexpr char16_t kRadiusQueryCaption[] = u"Радиус для поиска(м)";
inline constexpr char16_t kRadiusQueryPrompt[] = u"Радиус";
inline constexpr char16_t kRadiusQueryDefault[] = u"1500";

// Whether "Добавить пути" asks for a radius at all: some exit is chosen.
bool CanAddStationTracks(const TrainRoutesEditor& editor);
// Station tracks within the radius (the query's answer, metres; none when it
// was cancelled) of each chosen exit.
void AddStationTracksNearExits(TrainRoutesEditor& editor, const std::optional<std::u16string>& radiusAnswer);
// Train routes from each chosen exit to each chosen track (or, with no track
// chosen, to each other chosen exit) where none leads yet, each with a first
// path; after the question whether routes without a path are dropped.
void GenerateRoutesBetweenPoints(TrainRoutesEditor& editor);
// For each chosen route without a sound path: a first path, or its first
// broken path built anew.
void GenerateRoutePaths(TrainRoutesEditor& editor);
