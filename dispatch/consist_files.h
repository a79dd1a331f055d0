// The MSTS consist and vehicle files a train is built from: a consist
// (TRAINS\CONSISTS\*.con) lists its engines and wagons in train order, each
// naming a vehicle file (TRAINS\TRAINSET\<folder>\<name>.eng or .wag) that
// gives the car's size, mass, couplers, friction and engine type; consist
// entries may carry freight animation blocks. Then the car offsets along the
// train follow from body and coupler lengths.
//
// Consist keywords: "maxvelocity" (maximum velocity m/s, acceleration m/s²),
// "traincfg" holding the entries (blocks whose names start with "engine" or
// "wagon"), and in an entry "enginedata"/"wagondata" (file name, folder),
// "uid", "flip", "cold", "freightanim". Vehicle keywords: "size" (width,
// height, length), "mass" (tonnes), "coupling" with "r0" and
// "couplinghasrigidconnection" (a second "coupling" block for the other end),
// "friction" (ten values), and in an engine's "engine" block "type".
#pragma once

#include <cstdint>
#include <string>

struct MultTrain;
struct MultWagon;
struct FreightAnimDscr;

// Fills the train's cars, acceleration, deceleration and maximum velocity
// from a consist file (the train number must be set: it goes into the car
// ids) and computes the car offsets. On failure every car read so far is
// freed: a missing file, an entry without its data words, a vehicle path that
// leaves TRAINS\TRAINSET or a vehicle file that fails (its message, then
// "Failed to load file "<path>"", caption "Failed to load train").
bool LoadConsist(MultTrain& train, const std::u16string& consistPath);

// Reads the vehicle file that the car's path names under TRAINS\TRAINSET;
// the car's kind must be set. False without a message when the file does
// not open or the path is not a plain relative one; with the message
// "Error while loading wagon file "<path>"" (caption "Error") when a block
// it needs is missing or short; quiet (a train received from a peer, whose
// failures must not stall the tick in a modal box) gives false without it.
bool LoadVehicleFile(MultWagon& car, bool quiet = false);

// Reads one "freightanim" block's content [start, end) of a lower-cased
// consist text. False when nothing of shape, mass, volume and cargo id is there.
bool ReadFreightAnimDscr(FreightAnimDscr& descriptor, const char16_t* text, std::uint32_t start, std::uint32_t end,
                         const std::u16string* vehiclePath);

// Every car's offset from the tail end: from the last car forward, its
// tail-side coupler, half its body, then half its body and its head-side
// coupler (a coupler counts with half its length, or all of it when rigid).
void TrainComputeCarOffsets(MultTrain& train);

// The consist file of a consist name: the name itself when it begins with
// '/' (a path of this machine) or when its second character is ':' (mapped
// through the Wine prefix's drive links), else
// mstsFolder + "TRAINS\CONSISTS\" + name + ".con".
std::u16string ConsistFilePath(const std::u16string& name);
