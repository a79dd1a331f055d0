// The whole load of the sample route and of the real dk24 route, record by
// record, against golden summaries: every table of the route loader and the
// signal unit builder and every report, as tests/route/route_summary.h writes
// them. The sample route's summary is kept whole; the real route's only as
// digests of groups of records, so that none of its data is kept here.
// QEL_WRITE_GOLDEN=1 writes the files anew from the current readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/route_loader.h"
#include "route/route_summary.h"
#include "route/signals/signal_units.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenFolder = fs::path(__FILE__).parent_path() / "golden";

std::vector<std::string> ReadLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file);
  for (const std::string& line : lines) out << line << "\n";
}

// The summary of a load with the installation's folder written as <msts>.
std::vector<std::string> LoadSummary(const fs::path& msts, const std::u16string& routeDir,
                                     const std::u16string& fileName) {
  std::vector<LoadReport> reports;
  SetLoadReportSink([&](const LoadReport& r) { reports.push_back(r); });
  RouteFileNames names;
  names.fileName = fileName;
  RouteContext context;
  context.names = &names;
  routeContext = &context;
  mstsFolder = platform::FromUtf8(msts.string()) + u"/";
  routeFolder = mstsFolder + u"ROUTES\\" + routeDir + u"\\";
  const bool loaded = LoadRouteData(u"tsection.dat");
  const bool built = loaded && BuildSignalUnits();
  std::vector<std::string> lines = routesummary::SummaryLines(reports);
  lines.insert(lines.begin(), std::string("loaded ") + (loaded ? "1" : "0") + " built " + (built ? "1" : "0"));
  FreeSignalUnits();
  UnloadRouteData();
  routeContext = nullptr;
  SetLoadReportSink(nullptr);
  const std::string folder = msts.string() + "/";
  for (std::string& line : lines) {
    for (std::size_t at; (at = line.find(folder)) != std::string::npos;) line.replace(at, folder.size(), "<msts>/");
  }
  mstsFolder.clear();
  routeFolder.clear();
  return lines;
}

bool WriteGolden() {
  const char* write = std::getenv("QEL_WRITE_GOLDEN");
  return write && std::string(write) == "1";
}

void ExpectLines(const std::vector<std::string>& actual, const fs::path& golden) {
  if (WriteGolden()) WriteLines(golden, actual);
  const std::vector<std::string> expected = ReadLines(golden);
  ASSERT_FALSE(expected.empty()) << golden;
  const std::size_t n = std::min(actual.size(), expected.size());
  int shown = 0;
  for (std::size_t i = 0; i < n && shown < 20; ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "line " << i + 1 << "\n  got:      " << actual[i] << "\n  expected: " << expected[i];
      ++shown;
    }
  }
  EXPECT_EQ(actual.size(), expected.size());
}

TEST(RouteLoadSummary, SampleRouteRecordByRecord) {
  ExpectLines(LoadSummary(testsupport::SampleMstsFolder(), u"SampleLine", u"sampleline"),
              kGoldenFolder / "sample_route_summary.txt");
}

TEST(RouteLoadSummary, RealRouteRecordByRecord) {
  const fs::path folder = testsupport::Dk24Folder();
  if (folder.empty()) GTEST_SKIP() << "dk24test fixture absent";
  ExpectLines(routesummary::Digests(LoadSummary(folder, u"OR_DK24TEST", u"dk24test")),
              kGoldenFolder / "dk24_route_digests.txt");
}

}  // namespace
