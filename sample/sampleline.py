#!/usr/bin/env python3
"""Writes the track and train files of the sample installation and checks them.

Writes GLOBAL/tsection.dat, ROUTES/SampleLine/tsection.dat and
ROUTES/SampleLine/SampleLine.tdb, and the engines, wagons and consists under
TRAINS (UTF-16LE with a byte-order mark, CR LF), then reads the written files
back and checks that every vector section starts where the one before it
ends, that nodes meet at their junctions and end nodes, that every track item
lies on its node at its offset, and that every consist entry names a vehicle
file that holds the blocks a train is built from.

    python3 sample/sampleline.py            # write and check
    python3 sample/sampleline.py --check    # check the files as they are
    python3 sample/sampleline.py --table    # print the node and item tables

Positions follow the files: X east, Z north within a 2048 m tile, AY the
heading in radians (0 north, pi/2 east), a positive curve angle turns right.
A point at distance d into a section lies, from the section's start, v ahead
and u to the left: a straight gives v = d, u = 0; a curve of radius R turned
by a (the section's angle times d / length) gives v = R sin|a| and
u = R (1 - cos a), negated for a > 0.
"""

import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MSTS = os.path.join(HERE, "wineprefix", "drive_c", "Program Files", "Microsoft Games", "Train Simulator")
ROUTE = os.path.join(MSTS, "ROUTES", "SampleLine")

TILE = 2048.0
TILE_X = -1          # every piece lies in tile x -1; the line crosses from tile z 0 into tile z 1
GROUND = 100.0       # height of the line, metres

# ---------------------------------------------------------------- sections

# Global sections: id -> (length, radius, degrees); radius 0 for a straight.
GLOBAL_SECTIONS = {
    0: (10, 0, 0),
    1: (50, 0, 0),
    2: (100, 0, 0),
    3: (0, 500, -10),
    4: (0, 500, 10),
    5: (25, 0, 0),      # the straight path of the 10 degree points
    6: (0, 150, -10),   # the turnout curve of the points, left hand
    7: (0, 150, 10),    # and right hand
}
GLOBAL_SECTION_COUNT = 40
GLOBAL_SHAPE_COUNT = 40

# Global shapes: id -> (file name, [path section lists], main route or None, clearance or None).
GLOBAL_SHAPES = {
    0: ("S1t10mStrt.s", [[0]], None, None),
    1: ("S1t100mStrt.s", [[2]], None, None),
    2: ("S1t50mStrt.s", [[1]], None, None),
    3: ("S1tCrv500r10dLft.s", [[3]], None, None),
    4: ("S1tCrv500r10dRgt.s", [[4]], None, None),
    5: ("S1tCrv150r10dLft.s", [[6]], None, None),
    6: ("S1tCrv150r10dRgt.s", [[7]], None, None),
    # Paths from leftmost to rightmost.
    7: ("S1tPnt10dLft.s", [[6], [5]], 1, 26),
    8: ("S1tPnt10dRgt.s", [[5], [7]], 0, 26),
    9: ("S1tPnt3Way10d.s", [[6], [5], [7]], 1, 26),
}

SH_STRAIGHT10, SH_STRAIGHT100, SH_STRAIGHT50 = 0, 1, 2
SH_CURVE500_L, SH_CURVE500_R, SH_CURVE150_L, SH_CURVE150_R = 3, 4, 5, 6
SH_POINTS_L, SH_POINTS_R, SH_POINTS_3WAY = 7, 8, 9

FIRST_ROUTE_ID = 40  # route sections and track paths of dynamic track start at the global counts


def fmt(value, digits=7):
    """A number as MSTS writes it: up to seven significant digits, no exponent for small values."""
    if abs(value) < 5e-7:
        return "0"
    text = "%.*g" % (digits, value)
    if "e" in text:
        text = ("%.6f" % value).rstrip("0").rstrip(".")
    return text


def fmt_pos(value):
    """A coordinate within a tile: four decimals at most."""
    text = ("%.4f" % value).rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


class Section:
    """A track section as the loader sees it: length, radius and signed angle in radians."""

    def __init__(self, length, radius, angle):
        self.length, self.radius, self.angle = length, radius, angle


def global_section(sid):
    length, radius, degrees = GLOBAL_SECTIONS[sid]
    if radius:
        return Section(radius * math.pi * abs(degrees) / 180.0, radius, degrees * math.pi / 180.0)
    return Section(float(length), 0.0, 0.0)


# Route sections of dynamic track, filled in by the layout: id -> (kind, a, b)
# as the route tsection.dat writes them (straight: length; curve: angle, radius).
ROUTE_SECTIONS = {}


def route_section_text(values):
    kind, a, b = values
    return (fmt(a), fmt(b)) if kind == "curve" else (fmt_pos(a), "0")


def route_section(sid):
    kind, a, b = ROUTE_SECTIONS[sid]
    a_text, b_text = route_section_text((kind, a, b))
    if kind == "curve":
        angle, radius = float(a_text), float(b_text)
        return Section(abs(angle * radius), radius, angle)
    return Section(float(a_text), 0.0, 0.0)


def section_of(sid):
    return global_section(sid) if sid < GLOBAL_SECTION_COUNT else route_section(sid)


def point_in_section(start, section, d):
    """(east, north, y, heading) at d metres into a section whose start is (east, north, y, AY, AX)."""
    east, north, y, ay, ax = start
    length = section.length
    t = min(d / length, 1.0) if length > 0 else 0.0
    a = section.angle * t
    if section.radius == 0:
        u = -math.sin(a) * length * t
        v = math.cos(a) * length * t
    else:
        v = section.radius * math.sin(abs(a))
        u = section.radius * (1 - math.cos(a))
        if a > 0:
            u = -u
    # The files hold X; the program works on -X, where u points to +(-X) at AY 0.
    east_out = east - u * math.cos(ay) + v * math.sin(ay)
    north_out = north + u * math.sin(ay) + v * math.cos(ay)
    return east_out, north_out, y - v * math.sin(ax), ay + a


def fold(angle):
    while angle > math.pi:
        angle -= 2 * math.pi
    while angle <= -math.pi:
        angle += 2 * math.pi
    return angle


def to_tile(east, north):
    """Tile pair and offsets within it, offsets in [-1024, 1024)."""
    tx = math.floor((east + 1024) / TILE)
    tz = math.floor((north + 1024) / TILE)
    return tx, tz, east - tx * TILE, north - tz * TILE


# ---------------------------------------------------------------- layout

class Piece:
    def __init__(self, sid, shape, uid, flag1=0, flag2=1, ax=0.0):
        self.sid, self.shape, self.uid, self.flag1, self.flag2, self.ax = sid, shape, uid, flag1, flag2, ax
        self.start = None  # (east, north, y, AY, AX) in absolute metres


class Node:
    def __init__(self, nid, kind, name):
        self.id, self.kind, self.name = nid, kind, name
        self.pieces = []      # vector
        self.shape = None     # junction
        self.location = None  # junction or end: (east, north, y, AY), uid, flag1
        self.in_pins = []
        self.out_pins = []
        self.items = []

    def length(self):
        return sum(section_of(p.sid).length for p in self.pieces)


class Item:
    def __init__(self, kind, node, offset, **data):
        self.kind, self.node, self.offset, self.data = kind, node, offset, data
        self.id = None


NODES = []
ITEMS = []
_uid = [100]


def new_uid():
    _uid[0] += 1
    return _uid[0]


def node(kind, name):
    n = Node(len(NODES) + 1, kind, name)
    NODES.append(n)
    return n


def lay(vector, start, pieces):
    """Lays pieces end to end from start (east, north, y, heading); returns the end."""
    east, north, y, heading = start
    for p in pieces:
        p.start = (east, north, y, fold(heading), p.ax)
        section = section_of(p.sid)
        east, north, y, heading = point_in_section(p.start, section, section.length)
        vector.pieces.append(p)
    return east, north, y, fold(heading)


def build_layout():
    """The SampleLine layout; see sample/README.md for its sketch."""
    # Route sections of dynamic track. The straight lengths are solved below
    # so that the loops close.
    ROUTE_SECTIONS[40] = ("straight", 0.0, 0)                   # platform 2 road, between its reverse curves
    ROUTE_SECTIONS[41] = ("curve", -math.radians(30), 150.0)    # balloon: left curve out of the points
    ROUTE_SECTIONS[42] = ("straight", 0.0, 0)                   # balloon: north-west straight
    ROUTE_SECTIONS[43] = ("curve", math.radians(110), 80.0)     # balloon: the turn, laid twice
    ROUTE_SECTIONS[44] = ("straight", 0.0, 0)                   # balloon: straight back south
    ROUTE_SECTIONS[45] = ("straight", 150.0, 0)                 # goods spur on a rising gradient

    e_south = node("end", "South end")
    v_south = node("vector", "South approach")
    j1 = node("junction", "Central south points")
    v_p1 = node("vector", "Platform 1 road")
    v_p2 = node("vector", "Platform 2 road")
    j2 = node("junction", "Central north points")
    v_mid = node("vector", "Central north throat")
    j3 = node("junction", "Three-way points")
    v_siding = node("vector", "Goods siding")
    e_siding = node("end", "Goods siding buffer")
    v_north = node("vector", "North line")
    j4 = node("junction", "Balloon points")
    v_loop = node("vector", "Balloon loop")
    v_spur = node("vector", "Goods spur")
    e_spur = node("end", "Goods spur buffer")

    # The south end lies in tile (-1, 0); the tile border at north 1024 falls
    # into the points of J3 and the lines beyond them.
    start = (TILE_X * TILE + 20.0, -120.0, GROUND, 0.0)

    uid = new_uid()
    e_south.location = (start[0], start[1], start[2], fold(math.pi)), uid, 0
    pos = lay(v_south, start, [
        Piece(2, SH_STRAIGHT100, uid),
        Piece(2, SH_STRAIGHT100, new_uid()),
        Piece(4, SH_CURVE500_R, new_uid()),
        Piece(1, SH_STRAIGHT50, new_uid()),
        Piece(3, SH_CURVE500_L, new_uid()),
        Piece(2, SH_STRAIGHT100, new_uid()),
        Piece(2, SH_STRAIGHT100, new_uid()),
    ])
    j1.shape = SH_POINTS_L
    j1_uid = new_uid()
    j1.location = (pos[0], pos[1], pos[2], fold(pos[3] + math.pi)), j1_uid, 0
    j1_at = pos

    # Platform 1 road: the straight path of J1, 200 m, the straight path of J2 (reversed).
    j2_uid = new_uid()
    pos = lay(v_p1, j1_at, [
        Piece(5, SH_POINTS_L, j1_uid, 0, 2),
        Piece(2, SH_STRAIGHT100, new_uid()),
        Piece(2, SH_STRAIGHT100, new_uid()),
        Piece(5, SH_POINTS_R, j2_uid, 1, 0),
    ])
    j2.shape = SH_POINTS_R
    j2.location = (pos[0], pos[1], pos[2], fold(pos[3])), j2_uid, 0
    j2_at = pos

    # Platform 2 road: turnout of J1 (left), reverse curve, dynamic straight,
    # curve back and the turnout of J2 traversed backwards (its right-hand
    # curve read the other way is a left-hand one).
    arc = 150 * math.sin(math.radians(10))
    ROUTE_SECTIONS[40] = ("straight", round(250.0 - 4 * arc, 4), 0)
    pos = lay(v_p2, j1_at, [
        Piece(6, SH_POINTS_L, j1_uid, 0, 1),
        Piece(7, SH_CURVE150_R, new_uid()),
        Piece(40, 40, new_uid()),
        Piece(7, SH_CURVE150_R, new_uid()),
        Piece(6, SH_POINTS_R, j2_uid, 1, 0),
    ])

    j3_uid = new_uid()
    pos = lay(v_mid, j2_at, [
        Piece(2, SH_STRAIGHT100, new_uid()),
        Piece(1, SH_STRAIGHT50, new_uid()),
    ])
    j3.shape = SH_POINTS_3WAY
    j3.location = (pos[0], pos[1], pos[2], fold(pos[3] + math.pi)), j3_uid, 0
    j3_at = pos

    buffer_uid = new_uid()
    pos = lay(v_siding, j3_at, [
        Piece(6, SH_POINTS_3WAY, j3_uid, 0, 1),
        Piece(7, SH_CURVE150_R, new_uid()),
        Piece(2, SH_STRAIGHT100, new_uid()),
        Piece(1, SH_STRAIGHT50, buffer_uid),
    ])
    e_siding.location = (pos[0], pos[1], pos[2], fold(pos[3])), buffer_uid, 1

    j4_uid = new_uid()
    pos = lay(v_north, j3_at, [
        Piece(5, SH_POINTS_3WAY, j3_uid, 0, 2),
        Piece(2, SH_STRAIGHT100, new_uid()),
        Piece(2, SH_STRAIGHT100, new_uid()),
        Piece(3, SH_CURVE500_L, new_uid()),
        Piece(2, SH_STRAIGHT100, new_uid()),
    ])
    j4.shape = SH_POINTS_R
    j4.location = (pos[0], pos[1], pos[2], fold(pos[3] + math.pi)), j4_uid, 0
    j4_at = pos

    # Balloon: out by the straight path of J4, left 30 degrees, a straight of
    # length s1, right 220 degrees in two curves, a straight of length s3 back
    # south and in by J4's right-hand path read backwards. s1 and s3 close the loop.
    def balloon(s1, s3):
        ROUTE_SECTIONS[42] = ("straight", round(s1, 4), 0)
        ROUTE_SECTIONS[44] = ("straight", round(s3, 4), 0)
        v_loop.pieces = []
        return lay(v_loop, j4_at, [
            Piece(5, SH_POINTS_R, j4_uid, 0, 1),
            Piece(41, 41, new_uid()),
            Piece(42, 42, new_uid()),
            Piece(43, 43, new_uid()),
            Piece(43, 43, new_uid()),
            Piece(44, 44, new_uid()),
            Piece(6, SH_POINTS_R, j4_uid, 1, 0),
        ])

    # The end is linear in s1 and s3: solve from three trial layouts.
    saved = _uid[0]
    e0 = balloon(100.0, 100.0)
    e1 = balloon(101.0, 100.0)
    e2 = balloon(100.0, 101.0)
    a11, a21 = e1[0] - e0[0], e1[1] - e0[1]
    a12, a22 = e2[0] - e0[0], e2[1] - e0[1]
    r1, r2 = j4_at[0] - e0[0], j4_at[1] - e0[1]
    det = a11 * a22 - a12 * a21
    ds1 = (r1 * a22 - a12 * r2) / det
    ds3 = (a11 * r2 - a21 * r1) / det
    _uid[0] = saved
    balloon(100.0 + ds1, 100.0 + ds3)

    buffer_uid = new_uid()
    pos = lay(v_spur, j3_at, [
        Piece(7, SH_POINTS_3WAY, j3_uid, 0, 3),
        Piece(4, SH_CURVE500_R, new_uid()),
        Piece(45, 45, new_uid(), ax=-0.01),   # rising 1 in 100
        Piece(4, SH_CURVE500_R, new_uid()),
        Piece(2, SH_STRAIGHT100, buffer_uid),
    ])
    e_spur.location = (pos[0], pos[1], pos[2], fold(pos[3])), buffer_uid, 1

    # Pins: (node, direction); direction 1 when the linked node is met at its
    # start (a junction at its trunk, an end node always), 0 at its end.
    e_south.in_pins = [(v_south, 1)]
    v_south.in_pins, v_south.out_pins = [(e_south, 1)], [(j1, 1)]
    j1.in_pins, j1.out_pins = [(v_south, 0)], [(v_p2, 1), (v_p1, 1)]
    v_p1.in_pins, v_p1.out_pins = [(j1, 0)], [(j2, 0)]
    v_p2.in_pins, v_p2.out_pins = [(j1, 0)], [(j2, 0)]
    j2.in_pins, j2.out_pins = [(v_mid, 1)], [(v_p1, 0), (v_p2, 0)]
    v_mid.in_pins, v_mid.out_pins = [(j2, 1)], [(j3, 1)]
    j3.in_pins, j3.out_pins = [(v_mid, 0)], [(v_siding, 1), (v_north, 1), (v_spur, 1)]
    v_siding.in_pins, v_siding.out_pins = [(j3, 0)], [(e_siding, 1)]
    e_siding.in_pins = [(v_siding, 0)]
    v_north.in_pins, v_north.out_pins = [(j3, 0)], [(j4, 1)]
    j4.in_pins, j4.out_pins = [(v_north, 0)], [(v_loop, 1), (v_loop, 0)]
    v_loop.in_pins, v_loop.out_pins = [(j4, 0)], [(j4, 0)]
    v_spur.in_pins, v_spur.out_pins = [(j3, 0)], [(e_spur, 1)]
    e_spur.in_pins = [(v_spur, 0)]

    # ------------------------------------------------------------ items
    # Speed post flags: 2 limit, +1 the route's limit, +16 a number follows,
    # +32 passenger trains only, +64 freight trains only, +256 miles per hour;
    # 0 a milepost. facing: "along" faces trains running along the node
    # (toward its end), "against" the others.
    def speed(n, offset, flags, facing, speed=None, number=None, milepost=None):
        ITEMS.append(Item("speedpost", n, offset, flags=flags, facing=facing, speed=speed, number=number,
                          milepost=milepost))

    def signal(n, offset, type_name, direction, dirs=()):
        ITEMS.append(Item("signal", n, offset, type=type_name, direction=direction, dirs=list(dirs)))

    def platform(n, offset, name, station, other):
        ITEMS.append(Item("platform", n, offset, name=name, station=station, other=other))

    def siding(n, offset, name, other):
        ITEMS.append(Item("siding", n, offset, name=name, other=other))

    # South approach: milepost, plain limit, level crossing, distant and the
    # two heads of the home signal before J1 (straight road and turnout road).
    speed(v_south, 20, 0, "along", milepost=0.1)
    speed(v_south, 60, 2, "along", speed=80)
    ITEMS.append(Item("levelcr", v_south, 160))
    signal(v_south, 300, "sample_dist", 0)
    speed(v_south, 560, 2, "against", speed=60)
    signal(v_south, 600, "sample_home", 0, [(j1, 1, 1, 0)])
    signal(v_south, 600, "sample_home", 0, [(j1, 1, 0, 0)])
    # Platform 1 road: starting signal south, platform, starting signal north.
    signal(v_p1, 40, "sample_home", 1)
    platform(v_p1, 60, "Central 1", "Central", 1)
    platform(v_p1, 210, "Central 1", "Central", -1)
    signal(v_p1, 225, "sample_home", 0)
    # Platform 2 road.
    signal(v_p2, 56, "sample_home", 1)
    platform(v_p2, 70, "Central 2", "Central", 1)
    platform(v_p2, 190, "Central 2", "Central", -1)
    signal(v_p2, 195, "sample_home", 0)
    # North throat: home signal for southbound trains (two heads for J2's
    # roads), a milepost, the signal before the three-way points with a
    # shunting head for the siding and the spur.
    signal(v_mid, 20, "sample_home", 1, [(j2, 1, 0, 0)])
    signal(v_mid, 20, "sample_home", 1, [(j2, 1, 1, 0)])
    speed(v_mid, 75, 0, "along", milepost=1.0)
    signal(v_mid, 130, "sample_home", 0, [(j3, 1, 1, 0)])
    signal(v_mid, 130, "sample_shunt", 0, [(j3, 1, 0, 0), (j3, 1, 2, 0)])
    # Goods siding.
    signal(v_siding, 45, "sample_shunt", 1)
    siding(v_siding, 60, "Central Goods", 1)
    siding(v_siding, 180, "Central Goods", -1)
    # North line: southbound signal before the three-way points, passenger
    # and freight limits, a milepost.
    signal(v_north, 40, "sample_home", 1)
    speed(v_north, 60, 2 | 32, "along", speed=100)
    speed(v_north, 61, 2 | 64, "along", speed=70)
    speed(v_north, 300, 0, "along", milepost=1.3)
    # Balloon loop: a signal, a post at the route's speed limit, a halt.
    signal(v_loop, 60, "sample_sema", 0)
    speed(v_loop, 80, 2 | 1, "along")
    platform(v_loop, 150, "Northfield Halt", "Northfield", 1)
    platform(v_loop, 250, "Northfield Halt", "Northfield", -1)
    speed(v_loop, 320, 2 | 16, "along", speed=40, number=4)
    # Goods spur: a freight limit in miles per hour and a shunting signal.
    signal(v_spur, 40, "sample_shunt", 1)
    speed(v_spur, 70, 2 | 64 | 256, "along", speed=25)

    # Ids in node order, each node's items by offset.
    for n in NODES:
        n.items = [item for item in ITEMS if item.node is n]
        n.items.sort(key=lambda item: item.offset)
    ITEMS[:] = [item for n in NODES for item in n.items]
    for i, item in enumerate(ITEMS):
        item.id = i
    for i, item in enumerate(ITEMS):
        if "other" in item.data:
            item.data["linked"] = ITEMS[i + item.data["other"]].id


def item_point(item):
    """(east, north, y, heading) of the track at the item's offset."""
    d = item.offset
    pieces = item.node.pieces
    for index, p in enumerate(pieces):
        section = section_of(p.sid)
        if d < section.length or index == len(pieces) - 1:
            return point_in_section(p.start, section, d)
        d -= section.length
    raise ValueError("item beyond its node")


# ---------------------------------------------------------------- writing

HEADER_T = "SIMISA@@@@@@@@@@JINX0T0t______\n\n"


def write_msts(path, text):
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le"))


def global_tsection_text():
    out = [HEADER_T, "_INFO ( Sample track sections of the dispatcher's test installation )\n"]
    out.append("TrackSections ( %d\n" % GLOBAL_SECTION_COUNT)
    out.append("_Skip ( sections 0-7: straights, curves and the paths of the 10 degree points, gauge 1.5 m )\n")
    for sid, (length, radius, degrees) in sorted(GLOBAL_SECTIONS.items()):
        out.append("TrackSection ( %d\n\tSectionSize ( 1.5 %s )\n" % (sid, fmt(length)))
        if radius:
            out.append("\tSectionCurve ( %s %s )\n" % (fmt(radius), fmt(degrees)))
        out.append(")\n")
    out.append(")\n")
    out.append("TrackShapes ( %d\n" % GLOBAL_SHAPE_COUNT)
    out.append("_Skip ( shapes 0-9: plain track, then the points with their paths from leftmost to rightmost )\n")
    for sid, (name, paths, main, clearance) in sorted(GLOBAL_SHAPES.items()):
        out.append("TrackShape ( %d\n\tFileName ( %s )\n\tNumPaths ( %d )\n" % (sid, name, len(paths)))
        if main is not None:
            out.append("\tMainRoute ( %d )\n" % main)
        if clearance is not None:
            out.append("\tClearanceDist ( %s )\n" % fmt(clearance))
        for path in paths:
            out.append("\tSectionIdx ( %d 0 0 0 0 %s )\n" % (len(path), " ".join(str(s) for s in path)))
        out.append(")\n")
    out.append(")\n")
    return "".join(out)


def route_tsection_text():
    out = [HEADER_T, "TrackSections ( %d\n" % len(ROUTE_SECTIONS)]
    for sid, values in sorted(ROUTE_SECTIONS.items()):
        a, b = route_section_text(values)
        out.append("\tTrackSection ( \n\t\tSectionCurve ( %d ) %d %s %s \n\t)\n"
                   % (1 if values[0] == "curve" else 0, sid, a, b))
    out.append(")\n")
    out.append("SectionIdx ( %d\n" % len(ROUTE_SECTIONS))
    for sid in sorted(ROUTE_SECTIONS):
        out.append("\tTrackPath ( %d 1 %d ) \n" % (sid, sid))
    out.append(")\n")
    return "".join(out)


def location_values(east, north, y, ay):
    tx, tz, x, z = to_tile(east, north)
    return tx, tz, "%d %d %s %s %s 0 %s 0" % (tx, tz, fmt_pos(x), fmt_pos(y), fmt_pos(z), fmt(ay))


def tdb_text():
    out = [HEADER_T, "TrackDB (\n\tSerial ( 1 )\n\tTrackNodes ( %d\n" % len(NODES)]
    for n in NODES:
        out.append("\t\tTrackNode ( %d\n" % n.id)
        if n.kind == "vector":
            values = []
            for p in n.pieces:
                east, north, y, ay, ax = p.start
                tx, tz, x, z = to_tile(east, north)
                values.append("%d %d %d %d %d %d %d 00 %d %d %s %s %s %s %s 0" % (
                    p.sid, p.shape, tx, tz, p.uid, p.flag1, p.flag2, tx, tz,
                    fmt_pos(x), fmt_pos(y), fmt_pos(z), fmt(ax), fmt(ay)))
            out.append("\t\t\tTrVectorNode (\n\t\t\t\tTrVectorSections ( %d %s )\n" % (len(n.pieces), " ".join(values)))
            if n.items:
                out.append("\t\t\t\tTrItemRefs ( %d\n" % len(n.items))
                for item in n.items:
                    out.append("\t\t\t\t\tTrItemRef ( %d )\n" % item.id)
                out.append("\t\t\t\t)\n")
            out.append("\t\t\t)\n")
        else:
            (east, north, y, ay), uid, flag1 = n.location
            tx, tz, rest = location_values(east, north, y, ay)
            if n.kind == "junction":
                out.append("\t\t\tTrJunctionNode ( 0 %d 0 )\n" % n.shape)
            else:
                out.append("\t\t\tTrEndNode ( 0 )\n")
            out.append("\t\t\tUiD ( %d %d %d %d %s )\n" % (tx, tz, uid, flag1, rest))
        out.append("\t\t\tTrPins ( %d %d\n" % (len(n.in_pins), len(n.out_pins)))
        for other, direction in n.in_pins + n.out_pins:
            out.append("\t\t\t\tTrPin ( %d %d )\n" % (other.id, direction))
        out.append("\t\t\t)\n\t\t)\n")
    out.append("\t)\n")

    out.append("\tTrItemTable ( %d\n" % len(ITEMS))
    for item in ITEMS:
        east, north, y, heading = item_point(item)
        tx, tz, x, z = to_tile(east, north)
        rdata = "\t\t\tTrItemRData ( %s %s %s %d %d )\n" % (fmt_pos(x), fmt_pos(y), fmt_pos(z), tx, tz)
        heading = fold(heading)
        d = item.data
        if item.kind == "signal":
            # A head of direction 0 faces trains running along the node; its
            # angle points back at them.
            angle = fold(heading + math.pi) if d["direction"] == 0 else heading
            out.append("\t\tSignalItem (\n\t\t\tTrItemId ( %d )\n" % item.id)
            out.append("\t\t\tTrItemSData ( %s 00000002 )\n" % fmt_pos(item.offset))
            out.append(rdata)
            out.append("\t\t\tTrSignalType ( 00000000 %d %s %s )\n" % (d["direction"], fmt(angle), d["type"]))
            if d["dirs"]:
                out.append("\t\t\tTrSignalDirs ( %d\n" % len(d["dirs"]))
                for junction, v2, branch, v4 in d["dirs"]:
                    out.append("\t\t\t\tTrSignalDir ( %d %d %d %d )\n" % (junction.id, v2, branch, v4))
                out.append("\t\t\t)\n")
            out.append("\t\t)\n")
            continue
        # Posts, crossings, platforms and sidings stand 3 m to the right of the track.
        px_east = east + 3 * math.cos(heading)
        px_north = north - 3 * math.sin(heading)
        ptx, ptz, px, pz = to_tile(px_east, px_north)
        pdata = "\t\t\tTrItemPData ( %s %s %d %d )\n" % (fmt_pos(px), fmt_pos(pz), ptx, ptz)
        if item.kind == "speedpost":
            # A post faces along its node when pi/2 - angle - heading is within pi/2 of 0.
            angle = fold(math.pi / 2 - heading) if d["facing"] == "along" else fold(-math.pi / 2 - heading)
            values = [str(d["flags"])]
            if d["flags"] & 2:
                if not d["flags"] & 1:
                    values.append(fmt(d["speed"]))
                if d["flags"] & 16:
                    values.append(str(d["number"]))
            else:
                values.append(fmt(d["milepost"]))
            values.append(fmt(angle))
            out.append("\t\tSpeedPostItem (\n\t\t\tTrItemId ( %d )\n" % item.id)
            out.append("\t\t\tTrItemSData ( %s 00000000 )\n" % fmt_pos(item.offset))
            out.append(rdata + pdata)
            out.append("\t\t\tSpeedpostTrItemData ( %s )\n\t\t)\n" % " ".join(values))
        elif item.kind == "levelcr":
            out.append("\t\tLevelCrItem (\n\t\t\tTrItemId ( %d )\n" % item.id)
            out.append("\t\t\tTrItemSData ( %s 00000000 )\n" % fmt_pos(item.offset))
            out.append(rdata + pdata + "\t\t)\n")
        elif item.kind == "platform":
            flags = "00000000" if d["other"] > 0 else "ffff0000"
            out.append("\t\tPlatformItem (\n\t\t\tTrItemId ( %d )\n" % item.id)
            out.append("\t\t\tTrItemSData ( %s 00000000 )\n" % fmt_pos(item.offset))
            out.append(rdata)
            out.append("\t\t\tPlatformName ( \"%s\" )\n\t\t\tStation ( \"%s\" )\n" % (d["name"], d["station"]))
            out.append("\t\t\tPlatformMinWaitingTime ( 60 )\n\t\t\tPlatformNumPassengersWaiting ( 20 )\n")
            out.append("\t\t\tPlatformTrItemData ( %s %d )\n\t\t)\n" % (flags, d["linked"]))
        elif item.kind == "siding":
            flags = "00000000" if d["other"] > 0 else "ffff0000"
            out.append("\t\tSidingItem (\n\t\t\tTrItemId ( %d )\n" % item.id)
            out.append("\t\t\tTrItemSData ( %s 00000000 )\n" % fmt_pos(item.offset))
            out.append(rdata)
            out.append("\t\t\tSidingTrItemData ( %s %d )\n\t\t\tSidingName ( \"%s\" )\n\t\t)\n"
                       % (flags, d["linked"], d["name"]))
    out.append("\t)\n)\n")
    return "".join(out)


# ---------------------------------------------------------------- trains

HEADER_D = "SIMISA@@@@@@@@@@JINX0D0t______\n\n"
TRAINSET = os.path.join(MSTS, "TRAINS", "TRAINSET")
CONSISTS = os.path.join(MSTS, "TRAINS", "CONSISTS")

# Vehicles: (folder, file) -> dict of size (width, height, length in m), mass (t),
# couplings [(r0 m, rigid)], engine type or None for a wagon, display name.
VEHICLES = {
    ("SampleLoco", "SampleLoco.eng"): dict(size=(3.0, 4.3, 19.5), mass=84, couplings=[(0.6, False)],
                                           engine="Electric", name="Sample electric locomotive"),
    ("SampleShunter", "SampleShunter.eng"): dict(size=(2.9, 4.1, 12.0), mass=60,
                                                 couplings=[(0.5, False), (0.3, True)],
                                                 engine="Diesel", name="Sample diesel shunter"),
    ("SampleCoach", "SampleCoach.wag"): dict(size=(2.9, 4.0, 24.0), mass=40, couplings=[(0.8, False)],
                                             engine=None, name="Sample coach"),
    ("SampleGoods", "SampleBoxVan.wag"): dict(size=(2.8, 3.9, 14.0), mass=22, couplings=[(0.5, False)],
                                              engine=None, name="Sample box van"),
    ("SampleGoods", "SampleFlat.wag"): dict(size=(2.8, 1.4, 16.0), mass=18, couplings=[(0.5, False)],
                                            engine=None, name="Sample flat wagon"),
}

# The friction values of every vehicle: the third is a speed without units.
FRICTION = "95.2N/m/s 0.1 1.15m/s 4.8N/m/s 1.8 95.2N/m/s 0.1 1.15m/s 4.8N/m/s 1.8"

# Consists: file -> (name, max velocity and acceleration or None, entries in train order).
# An entry: (kind "Engine" or "Wagon", folder, file without extension, uid, extra lines).
FREIGHT_COAL = ["FreightAnim (",
                "\tFreightAnimShape ( coalload.s 3 )",
                "\tFreightAnimPosition ( 0.2 1.5 -0.5 )",
                "\tFreightAnimMass ( 30t )",
                "\tFreightAnimVolume ( 40 )",
                "\tFreightAnimCargoType ( coal )",
                "\tFreightAnimCargoId ( 1001 )",
                ")"]
FREIGHT_CONTAINER = ["FreightAnim (",
                     "\tFreightAnimShape ( \"Common Loads\\Container20.s\" 1 )",
                     "\tFreightAnimPosition ( 0 1.4 4 )",
                     "\tFreightAnimMass ( 12000kg )",
                     "\tFreightAnimContainerId ( 7 )",
                     "\tFreightAnimCargoId ( 2002 )",
                     "\tFreightAnimCargoType ( mail )",
                     ")",
                     "FreightAnim (",
                     "\tFreightAnimShape ( \"Common Loads\\Container20.s\" 1 )",
                     "\tFreightAnimPosition ( 0 1.4 -4 )",
                     "\tFreightAnimContainerId ( 8 )",
                     "\tFreightAnimCargoId ( 2003 )",
                     "\tFreightAnimRemove ( )",
                     ")"]
CONSIST_FILES = {
    "Sample Express.con": ("Sample Express", (38.88889, 0.5), [
        ("Engine", "SampleLoco", "SampleLoco", 0, []),
        ("Wagon", "SampleCoach", "SampleCoach", 1, []),
        ("Wagon", "SampleCoach", "SampleCoach", 2, []),
        ("Wagon", "SampleCoach", "SampleCoach", 3, []),
    ]),
    "Sample Goods.con": ("Sample Goods", (22.22222, 0.3), [
        ("Engine", "SampleShunter", "SampleShunter", 0, ["Cold ( )"]),
        ("Wagon", "SampleGoods", "SampleBoxVan", 1, []),
        ("Wagon", "SampleGoods", "SampleFlat", 2, ["Flip ( )"] + FREIGHT_CONTAINER),
        ("Wagon", "SampleGoods", "SampleBoxVan", 1027, FREIGHT_COAL),
    ]),
    "Sample Shunter.con": ("Sample Shunter", None, [
        ("Engine", "SampleShunter", "SampleShunter", 0, ["Flip ( )"]),
    ]),
}


def vehicle_text(folder, fname, v):
    base = os.path.splitext(fname)[0]
    width, height, length = v["size"]
    out = [HEADER_D, "Wagon ( %s\n" % base,
           "\tType ( %s )\n" % ("Engine" if v["engine"] else "Freight"),
           "\tWagonShape ( %s.s )\n" % base,
           "\tSize ( %sm %sm %sm )\n" % (fmt(width), fmt(height), fmt(length)),
           "\tMass ( %st )\n" % fmt(v["mass"]),
           "\tWheelRadius ( 0.46m )\n"]
    for r0, rigid in v["couplings"]:
        out.append("\tCoupling (\n\t\tType ( Automatic )\n\t\tSpring (\n"
                   "\t\t\tStiffness ( 1e6N/m 5e6N/m )\n\t\t\tDamping ( 1e6N/m/s 1e6N/m/s )\n"
                   "\t\t\tBreak ( 1e7N 1e7N )\n\t\t\tr0 ( %sm 0.9m )\n\t\t)\n" % fmt(r0))
        if rigid:
            out.append("\t\tCouplingHasRigidConnection ( )\n")
        out.append("\t\tVelocity ( 0.1m/s )\n\t)\n")
    out.append("\tFriction (\n\t\t%s\n\t)\n" % FRICTION)
    out.append("\tBrakeSystemType ( \"Air single pipe\" )\n")
    out.append("\tName ( \"%s\" )\n)\n" % v["name"])
    if v["engine"]:
        out.append("Engine ( %s\n\tType ( %s )\n\tMaxPower ( 1500kW )\n\tMaxForce ( 250kN )\n"
                   "\tName ( \"%s\" )\n)\n" % (base, v["engine"], v["name"]))
    return "".join(out)


def consist_text(name, maxvelocity, entries):
    out = [HEADER_D, "Train (\n", "\tTrainCfg ( \"%s\"\n" % name,
           "\t\tName ( \"%s\" )\n" % name, "\t\tSerial ( 1 )\n"]
    if maxvelocity:
        out.append("\t\tMaxVelocity ( %s %s )\n" % (fmt(maxvelocity[0]), fmt(maxvelocity[1])))
    out.append("\t\tNextWagonUID ( %d )\n" % len(entries))
    out.append("\t\tDurability ( 1.00000 )\n")
    for kind, folder, base, uid, extra in entries:
        out.append("\t\t%s (\n\t\t\tUiD ( %d )\n" % (kind, uid))
        quoted = ('"%s"' % folder) if " " in folder else folder
        out.append("\t\t\t%sData ( %s %s )\n" % (kind, base, quoted))
        for line in extra:
            out.append("\t\t\t%s\n" % line)
        out.append("\t\t)\n")
    out.append("\t)\n)\n")
    return "".join(out)


def write_trains():
    for (folder, fname), v in sorted(VEHICLES.items()):
        os.makedirs(os.path.join(TRAINSET, folder), exist_ok=True)
        write_msts(os.path.join(TRAINSET, folder, fname), vehicle_text(folder, fname, v))
    os.makedirs(CONSISTS, exist_ok=True)
    for fname, (name, maxvelocity, entries) in sorted(CONSIST_FILES.items()):
        write_msts(os.path.join(CONSISTS, fname), consist_text(name, maxvelocity, entries))


def check_trains():
    """Every consist entry names a vehicle file with the blocks a train needs."""
    faults = []
    for fname in sorted(os.listdir(CONSISTS)):
        text = read_msts(os.path.join(CONSISTS, fname))
        for m in re.finditer(r"\b(Engine|Wagon)Data \( (\S+) (\"[^\"]+\"|\S+) \)", text):
            kind, base, folder = m.group(1), m.group(2), m.group(3).strip('"')
            path = os.path.join(TRAINSET, folder, base + (".eng" if kind == "Engine" else ".wag"))
            if not os.path.exists(path):
                faults.append("%s: %s is missing" % (fname, path))
                continue
            vtext = read_msts(path)
            for keyword in ("Size", "Mass", "Coupling", "Friction"):
                if block_values(vtext, keyword)[0] is None:
                    faults.append("%s: no %s block" % (path, keyword))
    return faults


# ---------------------------------------------------------------- checking

def read_msts(path):
    data = open(path, "rb").read()
    if not data.startswith(b"\xff\xfe"):
        raise ValueError("%s: no UTF-16LE byte-order mark" % path)
    text = data[2:].decode("utf-16-le")
    if "\n" in text.replace("\r\n", ""):
        raise ValueError("%s: a line end without CR" % path)
    return text.replace("\r\n", "\n")


def block_values(text, keyword, start=0):
    """The values of the first keyword block at or after start, with the position behind it."""
    m = re.compile(r"\b%s\s*\(" % keyword, re.I).search(text, start)
    if not m:
        return None, start
    depth, i = 1, m.end()
    while depth:
        c = text[i]
        depth += (c == "(") - (c == ")")
        i += 1
    return text[m.end():i - 1], i


def check():
    """Reads the written files back and checks them; returns the list of faults."""
    faults = []
    gtext = read_msts(os.path.join(MSTS, "GLOBAL", "tsection.dat"))
    sections = {}
    for m in re.finditer(r"TrackSection \( (\d+)\s+SectionSize \( ([\d.]+) ([\d.]+) \)"
                         r"(?:\s+SectionCurve \( ([\d.]+) ([-\d.]+) \))?", gtext):
        sid = int(m.group(1))
        if m.group(4):
            radius, degrees = float(m.group(4)), float(m.group(5))
            sections[sid] = Section(radius * math.pi * abs(degrees) / 180, radius, math.radians(degrees))
        else:
            sections[sid] = Section(float(m.group(3)), 0, 0)
    shapes = {}
    for m in re.finditer(r"TrackShape \( (\d+)(.*?)\n\)", gtext, re.S):
        paths = [list(map(int, p.split()[5:])) for p in re.findall(r"SectionIdx \( ([^)]*)\)", m.group(2))]
        shapes[int(m.group(1))] = paths
    count = int(re.search(r"TrackSections \( (\d+)", gtext).group(1))
    if max(sections) >= count:
        faults.append("a global section id beyond the TrackSections count")
    if max(shapes) >= int(re.search(r"TrackShapes \( (\d+)", gtext).group(1)):
        faults.append("a global shape id beyond the TrackShapes count")
    for sid, paths in shapes.items():
        for path in paths:
            for s in path:
                if s not in sections:
                    faults.append("shape %d names section %d, which is not defined" % (sid, s))

    rtext = read_msts(os.path.join(ROUTE, "tsection.dat"))
    route_ids = []
    for m in re.finditer(r"SectionCurve \( (\d) \) (\d+) ([-\d.e]+) ([-\d.e]+)", rtext):
        sid, a, b = int(m.group(2)), float(m.group(3)), float(m.group(4))
        sections[sid] = Section(abs(a * b), b, a) if m.group(1) == "1" else Section(a, 0, 0)
        route_ids.append(sid)
    if route_ids[0] < count or route_ids != list(range(route_ids[0], route_ids[0] + len(route_ids))):
        faults.append("route section ids must run on from the global section count")
    paths = {int(a): list(map(int, rest.split()[1:]))
             for a, rest in re.findall(r"TrackPath \( (\d+) ([^)]*)\)", rtext)}

    ttext = read_msts(os.path.join(ROUTE, "SampleLine.tdb"))
    nodes = {}
    for m in re.finditer(r"\n\t\tTrackNode \( (\d+)\n(.*?)\n\t\t\)", ttext, re.S):
        nid, body = int(m.group(1)), m.group(2)
        entry = {"body": body}
        v, _ = block_values(body, "TrVectorSections")
        if v is not None:
            vals = v.split()
            n = int(vals[0])
            entry["kind"] = "vector"
            entry["sections"] = [vals[1 + 16 * i:17 + 16 * i] for i in range(n)]
            refs = re.findall(r"TrItemRef \( (\d+) \)", body)
            entry["refs"] = list(map(int, refs))
        else:
            uid = block_values(body, "UiD")[0].split()
            entry["kind"] = "junction" if "TrJunctionNode" in body else "end"
            entry["location"] = uid
            if entry["kind"] == "junction":
                entry["shape"] = int(block_values(body, "TrJunctionNode")[0].split()[1])
        pins = block_values(body, "TrPins")[0]
        counts = pins.split()[:2]
        pin_list = [tuple(map(int, p.split())) for p in re.findall(r"TrPin \( ([^)]*)\)", pins)]
        entry["in"] = pin_list[:int(counts[0])]
        entry["out"] = pin_list[int(counts[0]):]
        nodes[nid] = entry
    if sorted(nodes) != list(range(1, len(nodes) + 1)):
        faults.append("node ids are not 1..n")
    if int(re.search(r"TrackNodes \( (\d+)", ttext).group(1)) != len(nodes):
        faults.append("the TrackNodes count differs from the nodes listed")

    def absolute(tx, tz, x, z):
        return int(tx) * TILE + float(x), int(tz) * TILE + float(z)

    def vector_start(entry):
        s = entry["sections"][0]
        e, n_ = absolute(s[8], s[9], s[10], s[12])
        return e, n_, float(s[11]), float(s[14])

    def vector_end(entry):
        s = entry["sections"][-1]
        e, n_ = absolute(s[8], s[9], s[10], s[12])
        start = (e, n_, float(s[11]), float(s[14]), float(s[13]))
        section = sections[int(s[0])]
        return point_in_section(start, section, section.length)

    def location(entry):
        u = entry["location"]
        e, n_ = absolute(u[4], u[5], u[6], u[8])
        return e, n_, float(u[7]), float(u[10])

    def close(p, q, what):
        if math.hypot(p[0] - q[0], p[1] - q[1]) > 2e-3 or abs(p[2] - q[2]) > 2e-3:
            faults.append("%s: (%.4f, %.4f, %.4f) against (%.4f, %.4f, %.4f)" % (what, p[0], p[1], p[2], q[0], q[1], q[2]))

    def same_heading(a, b, what):
        if abs(fold(a - b)) > 1e-5:
            faults.append("%s: heading %.6f against %.6f" % (what, a, b))

    lengths = {}
    for nid, entry in sorted(nodes.items()):
        if entry["kind"] != "vector":
            continue
        secs = entry["sections"]
        total = 0.0
        for i, s in enumerate(secs):
            sid, shape = int(s[0]), int(s[1])
            if sid not in sections:
                faults.append("node %d section %d: unknown section %d" % (nid, i, sid))
                continue
            if s[2:4] != s[8:10]:
                faults.append("node %d section %d: world file tile differs from its tile" % (nid, i))
            if sid >= count and paths.get(shape) != [sid]:
                faults.append("node %d section %d: dynamic section %d without its track path" % (nid, i, sid))
            # A piece laid against its shape's direction names the mirror of its section.
            if sid < count and not any(sid == q or (abs(sections[q].length - sections[sid].length) < 1e-6 and
                                                   abs(sections[q].angle + sections[sid].angle) < 1e-9)
                                       for p in shapes.get(shape, []) for q in p):
                faults.append("node %d section %d: section %d not in shape %d" % (nid, i, sid, shape))
            total += sections[sid].length
            if i + 1 < len(secs):
                e, n_ = absolute(s[8], s[9], s[10], s[12])
                end = point_in_section((e, n_, float(s[11]), float(s[14]), float(s[13])), sections[sid],
                                       sections[sid].length)
                nxt = secs[i + 1]
                ne, nn = absolute(nxt[8], nxt[9], nxt[10], nxt[12])
                close(end, (ne, nn, float(nxt[11])), "node %d: end of section %d" % (nid, i))
                same_heading(end[3], float(nxt[14]), "node %d: end of section %d" % (nid, i))
        lengths[nid] = total

    # Pins: both ends agree, and the nodes meet where the pins say.
    for nid, entry in sorted(nodes.items()):
        for side, pins in (("in", entry["in"]), ("out", entry["out"])):
            for index, (other, direction) in enumerate(pins):
                if other not in nodes:
                    faults.append("node %d %s pin %d names no node" % (nid, side, index))
                    continue
                o = nodes[other]
                back = [p for p in o["in"] + o["out"] if p[0] == nid]
                if not back:
                    faults.append("node %d %s pin %d: node %d has no pin back" % (nid, side, index, other))
                if o["kind"] == "end" and direction != 1:
                    faults.append("node %d: an end node is always met at its start" % nid)
                if o["kind"] == "junction":
                    if direction == 1 and o["in"][0][0] != nid:
                        faults.append("node %d: junction %d met at its trunk, which links elsewhere" % (nid, other))
                    if direction == 0 and not any(p[0] == nid for p in o["out"]):
                        faults.append("node %d: junction %d met at a branch that does not link back" % (nid, other))
                # Where this node meets the other.
                if entry["kind"] == "vector":
                    here = vector_start(entry) if side == "in" else vector_end(entry)
                    there = location(o)
                    close(here, there, "node %d %s pin meets node %d" % (nid, side, other))
    for nid, entry in sorted(nodes.items()):
        if entry["kind"] == "junction":
            npaths = len(shapes[entry["shape"]])
            if len(entry["out"]) != npaths:
                faults.append("junction %d: %d branches, its shape has %d paths" % (nid, len(entry["out"]), npaths))
            # Each branch starts with the path of the points it stands for, or ends with its mirror.
            for branch, (other, direction) in enumerate(entry["out"]):
                secs = nodes[other]["sections"]
                piece = secs[0] if direction == 1 else secs[-1]
                path_section = shapes[entry["shape"]][branch][0]
                sid = int(piece[0])
                s, p = sections[sid], sections[path_section]
                if int(piece[1]) != entry["shape"] or abs(s.length - p.length) > 1e-6 or \
                        abs(s.angle - (p.angle if direction == 1 else -p.angle)) > 1e-9:
                    faults.append("junction %d branch %d: node %d does not run over its path" % (nid, branch, other))

    # Items.
    item_blocks = re.findall(r"\n\t\t(\w+) \(\n(.*?)\n\t\t\)", ttext[ttext.index("TrItemTable"):], re.S)
    if int(re.search(r"TrItemTable \( (\d+)", ttext).group(1)) != len(item_blocks):
        faults.append("the TrItemTable count differs from the items listed")
    owner = {}
    for nid, entry in nodes.items():
        for ref in entry.get("refs", []):
            owner.setdefault(ref, []).append(nid)
    for nid, entry in nodes.items():
        refs = entry.get("refs", [])
        offsets = [float(block_values(item_blocks[r][1], "TrItemSData")[0].split()[0]) for r in refs]
        if offsets != sorted(offsets):
            faults.append("node %d: item references not in offset order" % nid)
    for index, (kind, body) in enumerate(item_blocks):
        iid = int(block_values(body, "TrItemId")[0])
        if iid != index:
            faults.append("item %d listed at place %d" % (iid, index))
        if len(owner.get(iid, [])) != 1:
            faults.append("item %d: referred to by %s" % (iid, owner.get(iid)))
            continue
        nid = owner[iid][0]
        offset = float(block_values(body, "TrItemSData")[0].split()[0])
        if not 0 <= offset <= lengths[nid]:
            faults.append("item %d: offset %.3f outside node %d of %.3f m" % (iid, offset, nid, lengths[nid]))
            continue
        d = offset
        for i, s in enumerate(nodes[nid]["sections"]):
            section = sections[int(s[0])]
            if d < section.length or i == len(nodes[nid]["sections"]) - 1:
                e, n_ = absolute(s[8], s[9], s[10], s[12])
                point = point_in_section((e, n_, float(s[11]), float(s[14]), float(s[13])), section, d)
                break
            d -= section.length
        r = block_values(body, "TrItemRData")[0].split()
        close(point, absolute(r[3], r[4], r[0], r[2]) + (float(r[1]),), "item %d world position" % iid)
        if kind in ("PlatformItem", "SidingItem"):
            data_block = kind.replace("Item", "TrItemData")
            linked = int(block_values(body, data_block)[0].split()[1])
            other_kind, other_body = item_blocks[linked]
            if other_kind != kind or int(block_values(other_body, data_block)[0].split()[1]) != iid:
                faults.append("item %d: its other end %d does not link back" % (iid, linked))
        if kind == "SignalItem":
            dirs = re.findall(r"TrSignalDir \( (\d+) \d+ (\d+) \d+ \)", body)
            direction = int(block_values(body, "TrSignalType")[0].split()[1])
            entry = nodes[nid]
            ahead = entry["out"][0] if direction == 0 else entry["in"][0]
            for junction, branch in dirs:
                if int(junction) != ahead[0] or nodes[ahead[0]]["kind"] != "junction":
                    faults.append("signal %d: junction %s is not the node ahead of it" % (iid, junction))
                elif int(branch) >= len(nodes[int(junction)]["out"]):
                    faults.append("signal %d: junction %s has no branch %s" % (iid, junction, branch))
    return faults


def table():
    """Markdown tables of the nodes and items for the README."""
    lines = ["| node | kind | name | length (m) | in pins | out pins |", "|---|---|---|---|---|---|"]
    for n in NODES:
        kind = n.kind if n.kind != "junction" else "junction (shape %d, %d branches, main %d)" % (
            n.shape, len(GLOBAL_SHAPES[n.shape][1]), GLOBAL_SHAPES[n.shape][2])
        length = "%.3f" % n.length() if n.kind == "vector" else ""
        pins = lambda ps: ", ".join("%d/%d" % (o.id, d) for o, d in ps)
        lines.append("| %d | %s | %s | %s | %s | %s |" % (n.id, kind, n.name, length, pins(n.in_pins), pins(n.out_pins)))
    lines += ["", "| item | kind | node | offset (m) | what |", "|---|---|---|---|---|"]
    for item in ITEMS:
        d = item.data
        if item.kind == "signal":
            what = "%s, direction %d" % (d["type"], d["direction"])
            if d["dirs"]:
                what += ", route " + ", ".join("node %d branch %d" % (j.id, b) for j, _, b, _ in d["dirs"])
        elif item.kind == "speedpost":
            if d["flags"] & 2:
                what = "flags %d, %s" % (d["flags"], "route limit" if d["flags"] & 1 else
                                         "%s %s" % (fmt(d["speed"]), "mph" if d["flags"] & 256 else "km/h"))
                if d["flags"] & 16:
                    what += ", number %d" % d["number"]
                what += ", faces " + d["facing"]
            else:
                what = "milepost %s" % fmt(d["milepost"])
        elif item.kind in ("platform", "siding"):
            what = "\"%s\"%s, other end %d" % (d["name"], ", station \"%s\"" % d["station"] if "station" in d else "",
                                              d["linked"])
        else:
            what = ""
        lines.append("| %d | %s | %d | %s | %s |" % (item.id, item.kind, item.node.id, fmt_pos(item.offset), what))
    lines += ["", "| route section | kind | values |", "|---|---|---|"]
    for sid, values in sorted(ROUTE_SECTIONS.items()):
        lines.append("| %d | %s | %s |" % (sid, values[0], " ".join(route_section_text(values))))
    return "\n".join(lines)


def main():
    build_layout()
    if "--table" in sys.argv:
        print(table())
        return 0
    if "--check" not in sys.argv:
        write_msts(os.path.join(MSTS, "GLOBAL", "tsection.dat"), global_tsection_text())
        write_msts(os.path.join(ROUTE, "tsection.dat"), route_tsection_text())
        write_msts(os.path.join(ROUTE, "SampleLine.tdb"), tdb_text())
        write_trains()
    faults = check() + check_trains()
    for fault in faults:
        print(fault)
    print("%d nodes, %d items: %s" % (len(NODES), len(ITEMS), "faults found" if faults else "consistent"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
