// The train-graph log: while the dispatcher records it, every train on the
// track is sampled about every 15 s of game time into one 484-byte record of
// a binary .multgid file, from which a time-distance graph can be drawn. The
// sampling, the location among the route points and the kilometre post run
// on the GUI thread inside the ticks; a writer thread of its own owns the
// file and gets each record by value, so it reads nothing of the world.
//
// File: a 6-byte header of three u16 (0x4500, 100, 484), then the records
// back to back in the order written, little-endian. Record layout:
//   0 u32 time of day (game s)    4 f32 speed (m/s, signed)
//   8 f32 length (m)             12 f32 mass (kg)
//  16 f32 kilometre post (-1)    20 f32 distance (m)
//  24 u8 tail leads, 3 zero      28 u32 train number
//  32 u32 car count              36 u16 train type, 2 zero
//  40 CompactTrackPosition head  68 CompactTrackPosition tail (28 each)
//  96 stationName, 224 nextName, 352 trackName: UTF-16, 64 units each, NUL-ended
// 480 u16 location kind (0 none, 1 to 4), 2 zero
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/local_time.h"
#include "route/track/track_position.h"

struct MultTrain;

inline constexpr std::uint16_t kGidFileMagic = 0x4500;
inline constexpr std::uint16_t kGidFileVersion = 100;
inline constexpr std::size_t kGidHeaderSize = 6;
inline constexpr std::size_t kGidRecordSize = 484;
// Characters a name of the record keeps; the 64th unit is its terminating NUL.
inline constexpr std::size_t kGidNameMax = 63;

// The writer thread's messages.
enum class GidMessage : std::uint32_t { Quit = 1025, Open = 1026, Close = 1027, Write = 1028 };

// Where a train stands with respect to the route points.
inline constexpr std::uint16_t kGidNowhere = 0;        // no route point found
inline constexpr std::uint16_t kGidOnOneTrack = 1;     // both searches meet one station track
inline constexpr std::uint16_t kGidOverTrack = 2;      // a station track lies under the train
inline constexpr std::uint16_t kGidAtStation = 3;
inline constexpr std::uint16_t kGidBetweenPoints = 4;

// One sample of a train, as handed to the writer and written to the file.
struct GIDWriteMsg {
  std::uint32_t time = 0;  // game seconds of the day
  float speed = 0;         // m/s, signed as the train holds it
  float length = 0;        // m
  float mass = 0;          // kg
  float kilometrePost = -1.0f;
  float distance = 0;      // m, by the location rule
  std::uint8_t tailLeads = 0;
  std::uint32_t number = 0;
  std::uint32_t carCount = 0;
  std::uint16_t type = 0;
  CompactTrackPosition head;
  CompactTrackPosition tail;
  std::u16string stationName;  // each name at most kGidNameMax characters
  std::u16string nextName;
  std::u16string trackName;
  std::uint16_t locationKind = kGidNowhere;
};

// The record's 484 bytes, written field by field into a zeroed block.
std::array<std::uint8_t, kGidRecordSize> EncodeGidRecord(const GIDWriteMsg& record);

// "Log\GID<yyyy>-<mm>-<dd> <hh>_<mm> <name>.multgid", relative to the working
// folder. The name (a route id) has "/", "\", control characters and a
// leading "." replaced by "_", so the file stays in the Log folder.
std::u16string GidLogFileName(std::u16string_view name, const platform::LocalDateTime& at);

// GUI thread. Once per tick while the game runs and the log is on: samples
// every train on the track when the accumulator is 0, then adds dt and starts
// again once more than 15000 ms have gathered.
void SampleTrainGraph(float dt);
// When the writer thread exists: a record of the train, located, posted to it.
void PostGidRecord(const MultTrain& train, std::uint32_t time);
// The sampler's fields of the record (time, speed, length, mass, tail
// leading, number, cars, type, both ends); the others as a fresh record has them.
void InitGidWriteMsg(GIDWriteMsg& record, const MultTrain& train, std::uint32_t time);
// The location fields and the kilometre post, from the record's tail end and
// length, with the route point snapshot and the mileposts of the track.
void LocateGidRecord(GIDWriteMsg& record);

// Starts the writer thread when there is none, then has it open the log
// file for the name (the route id) as of now.
void OpenGidLog(const std::u16string& name);
// Has the writer close its file, when the thread exists.
void CloseGidLog();
// False when the thread could not be made. Its queue exists before it runs,
// so nothing posted at once is lost.
bool StartGidLogThread();
// Posts the quit message and joins the thread, which closes its file and
// drops what is still queued. Logging is off afterwards (the session's close
// puts the GID button up).
void StopGidLogThread();
// Whether the writer thread exists: from its start to StopGidLogThread.
bool GidLogThreadRunning();

// The GID button: on opens the log for the open route's id, off closes it;
// either way the next sample follows at once.
void SetGidLogging(bool on);
// Whether the log is on: the ticks sample while it is.
bool GidLoggingOn();
// The sampling accumulator := 0 (a session's start, the button).
void ResetGidSampling();
