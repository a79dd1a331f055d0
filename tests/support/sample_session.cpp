/*
 * Opens and closes one sample route through process-wide state: the load report sink, mstsFolder,
 * routeFolder and the route catalogue. OpenSampleLine fills these before LoadRoute, and
 * CloseSampleLine undoes them afterwards. SampleRouteSetting looks in trainRoutes, so it needs an
 * open session.
 */
#include "support/sample_session.h"

#include <filesystem>
#include <string>
#include <vector>

#include "dispatch/look_ahead.h"
#include "dispatch/route_settings.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "session/route_session.h"
#include "support/test_support.h"

bool SampleInstallationPresent() {
  return std::filesystem::exists(testsupport::SampleMstsFolder() / "ROUTES" / "SampleLine" / "SampleLine.qeldb");
}

bool OpenSampleLine(std::int32_t startHour) {
  SetLoadReportSink([](const LoadReport&) {});
  FillCurveSpeedLimits();
  mstsFolder = platform::FromUtf8(testsupport::SampleMstsFolder().string()) + u"/";
  RouteSessionStart start;
  // LoadRoute takes a position in this catalogue, so the catalogue is built first and searched by
  // display name.
  const std::vector<std::u16string> names = BuildRouteCatalogue(mstsFolder);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == u"Sample Line") start.routeIndex = static_cast<std::int32_t>(i);
  start.displayName = u"Sample Line";
  start.startHour = startHour;
  return LoadRoute(start);
}

void CloseSampleLine() {
  // The route closes while its catalogue and folders still stand; the silent sink goes last.
  CloseRoute();
  ClearRouteCatalogue();
  mstsFolder.clear();
  routeFolder.clear();
  SetLoadReportSink(nullptr);
}

// Null when no route has this id; otherwise the caller holds the new object.
MultRouteSetting* SampleRouteSetting(std::uint32_t routeId, MultTrain* train) {
  QELTrainRoute* route = FindTrainRouteById(trainRoutes, routeId);
  if (route == nullptr) return nullptr;
  auto* setting = new MultRouteSetting;
  setting->route = route;
  setting->from = route->start;
  setting->to = route->end;
  setting->approachDistance = 100;
  setting->train = train;
  return setting;
}
