// The in-memory track graph builder of the tests.
#include "route/track_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/route_loader.h"

namespace testfixture {

namespace {

// The tables are global and outlive a fixture, so counts, vectors and first route ids are reset
// together; a count left behind would describe entries that no longer exist.
void ClearTables() {
  trackNodes.clear();
  trackNodeCount = 0;
  globalSections.clear();
  globalSectionCount = 0;
  routeSections.clear();
  routeSectionCount = 0;
  globalShapes.clear();
  globalShapeCount = 0;
  routeTrackPaths.clear();
  routeTrackPathCount = 0;
  firstRouteSectionId = 0;
  firstRouteTrackPathId = 0;
}

}  // namespace

// The height comes last, after the tile numbers, so it is easily mixed up with z, the second
// argument.
WorldPosition At(float x, float z, std::int16_t tileX, std::int16_t tileZ, float y) {
  WorldPosition p;
  p.tileX = tileX;
  p.tileZ = tileZ;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

// Clearing at both ends keeps tables of an earlier test out and leaves none behind. Two fixtures
// alive at once would share the tables and wipe each other's graph.
TrackFixture::TrackFixture() { ClearTables(); }
TrackFixture::~TrackFixture() { ClearTables(); }

// The returned id is the index in sections_, which Build copies unchanged to globalSections, so it
// serves as the section id in both places.
std::uint32_t TrackFixture::Straight(float length) {
  TrackSection s;
  s.gauge = 1.435f;
  s.length = length;
  sections_.push_back(s);
  return static_cast<std::uint32_t>(sections_.size() - 1);
}

// The angle is in radians and its sign picks the side of the turn. The radius should be positive,
// since Vector multiplies it into the forward distance. Radius 100 with angle -0.1 gives a length
// of 10.
std::uint32_t TrackFixture::Curve(float radius, float angle) {
  TrackSection s;
  s.gauge = 1.435f;
  s.radius = radius;
  s.angle = angle;
  s.length = std::fabs(radius * angle);
  sections_.push_back(s);
  return static_cast<std::uint32_t>(sections_.size() - 1);
}

// Lays the sections end to end from start and records where each one begins. Node ids count from
// 1, so the id returned is the size of specs_ after the push. The pins stay unlinked until
// Connect.
std::uint32_t TrackFixture::Vector(const std::vector<std::uint32_t>& sectionIds, WorldPosition start, float heading) {
  NodeSpec spec;
  TDBNode& n = spec.node;
  n.type = kNodeVector;
  n.sectionCount = static_cast<std::uint32_t>(sectionIds.size());
  // The running position is kept in double so that rounding does not build up along a long chain;
  // it is narrowed to float as each section is stored.
  double x = start.x, z = start.z, ay = heading;
  for (std::uint32_t id : sectionIds) {
    if (id >= sections_.size()) throw std::out_of_range("no such fixture section");
    TrVectorSection vs;
    vs.sectionId = id;
    // The start tile is kept for the whole chain, so x and z may run past the tile's border
    // instead of moving on to the next tile.
    vs.WFNameX = vs.tileX = start.tileX;
    vs.WFNameZ = vs.tileZ = start.tileZ;
    vs.X = static_cast<float>(x);
    vs.Y = start.y;
    vs.Z = static_cast<float>(z);
    vs.AY = static_cast<float>(ay);
    n.sections.push_back(vs);
    // The section's end: lateral u and forward v turned by the heading.
    const TrackSection& s = sections_[id];
    double u = 0, v = s.length;
    if (s.radius != 0) {
      // The end of an arc seen from its start. Radius 100 and angle pi/2 give v = 100 and u =
      // -100, so from heading 0 the track ends at x -100, z +100. A positive angle thus bends
      // toward negative x.
      v = s.radius * std::sin(std::fabs(s.angle));
      u = s.radius * (1 - std::cos(s.angle));
      if (s.angle > 0) u = -u;
    }
    // Both lines use the heading at the section's start, so ay may be advanced only after them.
    // Heading 0 runs toward positive z.
    x += u * std::cos(ay) - v * std::sin(ay);
    z += u * std::sin(ay) + v * std::cos(ay);
    ay += s.angle;
  }
  n.inPinCount = n.outPinCount = 1;
  spec.in.resize(1);
  spec.out.resize(1);
  specs_.push_back(std::move(spec));
  return static_cast<std::uint32_t>(specs_.size());
}

// Each junction gets a shape of its own, so its main route and branch count can't affect another
// one. The switch starts out set to the main route, and the node has one in pin and one out pin
// per branch.
std::uint32_t TrackFixture::Junction(std::uint32_t branchCount, std::uint32_t mainRoute, WorldPosition at) {
  TrackShape shape;
  shape.pathCount = branchCount;
  shape.mainRoute = mainRoute;
  shape.paths.resize(branchCount);
  shape.flags = kShapeMainRouteGiven;
  shapes_.push_back(std::move(shape));

  NodeSpec spec;
  TDBNode& n = spec.node;
  n.type = kNodeJunction;
  n.mainRoute = mainRoute;
  n.selectedBranch = mainRoute;
  n.branchCount = branchCount;
  TrVectorSection location;
  location.shapeId = static_cast<std::uint32_t>(shapes_.size() - 1);
  location.WFNameX = location.tileX = at.tileX;
  location.WFNameZ = location.tileZ = at.tileZ;
  location.X = at.x;
  location.Y = at.y;
  location.Z = at.z;
  n.sections.push_back(location);
  n.inPinCount = 1;
  n.outPinCount = branchCount;
  spec.in.resize(1);
  spec.out.resize(branchCount);
  specs_.push_back(std::move(spec));
  return static_cast<std::uint32_t>(specs_.size());
}

// An end node has a single in pin and no out pins, so track can be joined to it from one side
// only.
std::uint32_t TrackFixture::End(WorldPosition at) {
  NodeSpec spec;
  TDBNode& n = spec.node;
  n.type = kNodeEnd;
  TrVectorSection location;
  location.WFNameX = location.tileX = at.tileX;
  location.WFNameZ = location.tileZ = at.tileZ;
  location.X = at.x;
  location.Y = at.y;
  location.Z = at.z;
  n.sections.push_back(location);
  n.inPinCount = 1;
  spec.in.resize(1);
  specs_.push_back(std::move(spec));
  return static_cast<std::uint32_t>(specs_.size());
}

// Links both pins to each other, so one call per joint is enough. Nodes count from 1 and pin
// indexes from 0; a node or pin that doesn't exist throws.
void TrackFixture::Connect(PinEnd a, PinEnd b) {
  // The explicit reference return type matters: without it the lambda would return a copy, and the
  // assignments below would be lost.
  auto pin = [this](PinEnd e) -> PinSpec& {
    if (e.node == 0 || e.node > specs_.size()) throw std::out_of_range("no such fixture node");
    auto& pins = e.out ? specs_[e.node - 1].out : specs_[e.node - 1].in;
    if (e.index >= pins.size()) throw std::out_of_range("no such fixture pin");
    return pins[e.index];
  };
  pin(a) = {true, b};
  pin(b) = {true, a};
}

// Publishes the collected specs as the global tables. The specs are copied, not moved, so a test
// can add more and build again, but pointers from an earlier build are then no longer valid.
void TrackFixture::Build() {
  ClearTables();
  globalSections = sections_;
  globalSectionCount = static_cast<std::uint32_t>(sections_.size());
  // With no route tables, the first route ids sit right behind the global ones, which leaves no
  // gap between the two ranges.
  firstRouteSectionId = globalSectionCount;
  globalShapes = shapes_;
  globalShapeCount = static_cast<std::uint32_t>(shapes_.size());
  firstRouteTrackPathId = globalShapeCount;

  // The table gets its full size before the linking starts, because pins hold pointers to its
  // elements and a later resize would leave them dangling.
  trackNodes.resize(specs_.size());
  trackNodeCount = static_cast<std::uint32_t>(specs_.size());
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    TDBNode& n = trackNodes[i];
    n = specs_[i].node;
    n.id = static_cast<std::uint32_t>(i + 1);
    auto link = [](const std::vector<PinSpec>& specs, std::vector<TrPin>& pins) {
      pins.resize(specs.size());
      for (std::size_t p = 0; p < specs.size(); ++p) {
        if (!specs[p].used) continue;
        pins[p].node = &trackNodes[specs[p].to.node - 1];
        // The direction is 1 when the link arrives at the neighbour's in pin and 0 when it arrives
        // at an out pin.
        pins[p].direction = specs[p].to.out ? 0 : 1;
      }
    };
    link(specs_[i].in, n.inPins);
    link(specs_[i].out, n.outPins);
  }
  // Comes last because NodeLength looks up the section tables filled above.
  for (TDBNode& n : trackNodes) n.length = NodeLength(&n);
}

// Reads the global table, so it throws for any id until Build has run.
TDBNode* TrackFixture::Node(std::uint32_t id) const {
  if (id == 0 || id > trackNodes.size()) throw std::out_of_range("no such node");
  return &trackNodes[id - 1];
}

TrackPosition TrackFixture::PositionOn(std::uint32_t node, float nodeOffset, std::uint8_t direction) const {
  Node(node);  // throws for a node that isn't there
  return PositionOnNode(node, nodeOffset, direction);
}

// A bad node or offset is recorded as a test failure and the position is still returned, possibly
// with a null node, so the calling test goes on running.
TrackPosition PositionOnNode(std::uint32_t node, float nodeOffset, std::uint8_t direction) {
  TrackPosition p;
  p.node = node >= 1 && node <= trackNodes.size() ? &trackNodes[node - 1] : nullptr;
  p.nodeOffset = nodeOffset;
  p.direction = direction;
  if (p.node == nullptr || !RebaseTrackPosition(p)) ADD_FAILURE() << "no position at " << nodeOffset << " on node " << node;
  return p;
}

// The ring runs from j1 over va to j2 and over vb back to j1, 200 long, with a spur and an end
// node on branch 1 of each junction. Both main routes are 0, so the switches start out set for the
// ring. It is closed by its links alone: the four vectors all start at the same default position.
Ring BuildRing(TrackFixture& f) {
  const std::uint32_t s100 = f.Straight(100);
  Ring r;
  r.j1 = f.Junction(2, 0);
  r.j2 = f.Junction(2, 0);
  r.va = f.Vector({s100});
  r.vb = f.Vector({s100});
  r.spur1 = f.Vector({s100});
  r.spur2 = f.Vector({s100});
  const std::uint32_t e1 = f.End();
  const std::uint32_t e2 = f.End();
  f.Connect(BranchOf(r.j1, 0), StartOf(r.va));
  f.Connect(EndOf(r.va), BranchOf(r.j2, 0));
  f.Connect(StartOf(r.j2), StartOf(r.vb));
  f.Connect(EndOf(r.vb), StartOf(r.j1));
  f.Connect(BranchOf(r.j1, 1), StartOf(r.spur1));
  f.Connect(EndOf(r.spur1), StartOf(e1));
  f.Connect(BranchOf(r.j2, 1), StartOf(r.spur2));
  f.Connect(EndOf(r.spur2), StartOf(e2));
  f.Build();
  return r;
}

LoadedRoute::LoadedRoute(const std::filesystem::path& msts, const std::u16string& route,
                         const std::u16string& fileName) {
  SetLoadReportSink([](const LoadReport&) {});
  // The route name is appended directly to this folder, hence the slash at its end.
  mstsFolder = platform::FromUtf8(msts.string()) + u"/";
  routeFolder = mstsFolder + route;
  // The context and its file name are set up before LoadRouteData, which is given just the name of
  // the section file.
  routeContext = new RouteContext;
  routeContext->names = new RouteFileNames;
  routeContext->names->fileName = fileName;
  loaded_ = LoadRouteData(u"tsection.dat");
}

// Takes things down in reverse: the route data while its context still exists, then the context
// and the folders. The silent sink goes last, so reports made during unloading are still
// swallowed.
LoadedRoute::~LoadedRoute() {
  UnloadRouteData();
  DestroyRouteContext(routeContext, true);
  routeContext = nullptr;
  mstsFolder.clear();
  routeFolder.clear();
  SetLoadReportSink(nullptr);
}

}  // namespace testfixture
