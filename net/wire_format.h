// The one binary writer and reader of the protocol, the saved session and
// every other byte format that shares the frame: little-endian integers,
// IEEE floats, the four string forms, world positions and framed records
// ([u16 type][u32 length including the 6 header bytes][body]).
//
// String forms (UTF-16LE code units):
//   Str16     u16 n, n units, a zero unit               (2n + 4 bytes)
//   Str16Opt  u16 n, and only when n > 0: n units, a zero unit
//   Str32Opt  u32 n, and only when n > 0: n units, a zero unit
//   Name32    32 bytes: at most 15 units, zero-terminated and zero-padded
// and one more that the chat text, a car's vehicle path and the saved route
// name use:
//   Str32     u32 n, n units, a zero unit, also for n = 0  (2n + 6 bytes)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "route/msts/byte_buffer.h"
#include "route/msts/world_position.h"

struct NetPackage;

inline constexpr std::uint32_t kName32Bytes = 32;
inline constexpr std::uint32_t kName32MaxUnits = 15;
inline constexpr std::uint32_t kWorldPositionBytes = 16;

// Appends to a ByteBuffer from a position of its own. The buffer's storage
// grows in steps of 128 bytes; Finish() sets its capacity to the bytes written,
// which is what a package's payload must say. A text longer than its count
// field can hold is cut to the longest count that fits.
class WireWriter {
 public:
  explicit WireWriter(ByteBuffer& buffer, std::uint32_t position = 0) : buffer_(buffer), position_(position) {}
  // Writes into the package's payload from its start.
  explicit WireWriter(NetPackage& package);

  void PutU8(std::uint8_t value);
  void PutU16(std::uint16_t value);
  void PutU32(std::uint32_t value);
  void PutI16(std::int16_t value) { PutU16(static_cast<std::uint16_t>(value)); }
  void PutI32(std::int32_t value) { PutU32(static_cast<std::uint32_t>(value)); }
  void PutF32(float value);
  void PutF64(double value);
  void PutBytes(const void* bytes, std::uint32_t n);
  // Bare code units, no count and no terminator.
  void PutUnits(std::u16string_view text);

  void PutStr16(std::u16string_view text);
  void PutStr16Opt(std::u16string_view text);
  void PutStr32Opt(std::u16string_view text);
  void PutStr32(std::u16string_view text);
  // Cut to 15 units.
  void PutName32(std::u16string_view name);
  void PutWorldPosition(const WorldPosition& position);

  // Writes the header with a reserved length; returns the record's start.
  std::uint32_t BeginRecord(std::uint16_t type);
  // Fills in the length of the record begun at start: everything written since.
  void EndRecord(std::uint32_t start);

  // The buffer's capacity becomes the bytes written so far.
  void Finish() { buffer_.capacity = position_; }

  std::uint32_t Position() const { return position_; }
  // False once a write could not be made (the buffer would pass 4 GiB).
  bool Ok() const { return ok_; }

 private:
  ByteBuffer& buffer_;
  std::uint32_t position_ = 0;
  bool ok_ = true;
};

// A framed record met by a reader: start is the offset of its header.
struct WireRecord {
  std::uint16_t type = 0;
  std::uint32_t length = 0;
  std::uint32_t start = 0;
  std::uint32_t End() const { return start + length; }
  std::uint32_t BodyStart() const { return start + 6; }
};

// Reads [position, end) of a byte block it does not own. Every get checks
// that its bytes remain; one that does not returns 0 (or empty), reads
// nothing more and marks the reader failed, so a handler reads all its
// fields and checks Failed() once. Counts are checked against what remains
// before anything is allocated.
class WireReader {
 public:
  WireReader(const std::uint8_t* data, std::uint32_t size, std::uint32_t position = 0)
      : data_(data), end_(size), position_(position <= size ? position : size), failed_(position > size) {}
  // The buffer's capacity bytes.
  explicit WireReader(const ByteBuffer& buffer, std::uint32_t position = 0)
      : WireReader(buffer.data, buffer.capacity, position) {}

  bool CanRead(std::uint32_t n) const { return !failed_ && n <= end_ - position_; }

  std::uint8_t GetU8();
  std::uint16_t GetU16();
  std::uint32_t GetU32();
  std::int16_t GetI16() { return static_cast<std::int16_t>(GetU16()); }
  std::int32_t GetI32() { return static_cast<std::int32_t>(GetU32()); }
  float GetF32();
  double GetF64();
  // As GetF32/GetF64, and a NaN or infinity from the peer fails the reader.
  float GetFiniteF32();
  double GetFiniteF64();
  // Copies n bytes; on failure destination is zeroed.
  bool GetBytes(void* destination, std::uint32_t n);
  // n bare code units.
  std::u16string GetUnits(std::uint32_t n);

  // The text of a string form ends at its first zero unit, as the system's
  // zero-terminated strings do; the form's bytes are consumed whole.
  std::u16string GetStr16();
  std::u16string GetStr16Opt();
  std::u16string GetStr32Opt();
  std::u16string GetStr32();
  std::u16string GetName32() { return GetNameField(kName32Bytes); }
  // A fixed zero-padded name field of byteCount bytes (older saved sessions
  // hold 12- and 24-byte names); at most 15 units are kept.
  std::u16string GetNameField(std::uint32_t byteCount);
  WorldPosition GetWorldPosition();
  // As GetWorldPosition, and a coordinate that is not finite fails the reader.
  WorldPosition GetFiniteWorldPosition();

  // Reads the header of a record at the position: its length must cover the
  // header and end within this reader, else the reader fails. The position
  // is then at the record's body.
  bool GetRecord(WireRecord& record);
  // A reader of the record's body alone (positions stay those of the block).
  WireReader RecordBody(const WireRecord& record) const;

  // True when count items of itemBytes each can remain; fails the reader otherwise.
  bool CheckCount(std::uint64_t count, std::uint32_t itemBytes);
  // Moves forward by n bytes, or to a position at or after the current one
  // (a record's end); beyond the end fails the reader.
  void Skip(std::uint32_t n);
  void SkipTo(std::uint32_t position);

  std::uint32_t Position() const { return position_; }
  std::uint32_t End() const { return end_; }
  std::uint32_t Remaining() const { return end_ - position_; }
  bool Failed() const { return failed_; }
  // Marks the reader failed: a field read whole but refused by its reader.
  void Fail() { failed_ = true; }
  bool AtEnd() const { return position_ == end_; }

 private:
  // The next n bytes, or null (failing the reader) when they do not remain.
  const std::uint8_t* Take(std::uint32_t n);
  std::u16string TextOf(std::uint32_t units, bool terminated);
  WorldPosition GetPosition(bool finite);

  const std::uint8_t* data_;
  std::uint32_t end_;
  std::uint32_t position_;
  bool failed_;
};
