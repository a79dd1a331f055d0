// The wire writer and reader: explicit little-endian shifts, one bounds check per get.
#include "net/wire_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "net/net_package.h"

// ---- writer ----

WireWriter::WireWriter(NetPackage& package) : WireWriter(package.payload, 0) {}

// The other puts all reach the buffer through here. Once an append fails, every later put does
// nothing, so a caller can write a whole message and check Ok() once at the end.
void WireWriter::PutBytes(const void* bytes, std::uint32_t n) {
  if (!ok_ || n == 0) return;
  if (!ByteBufferAppend(buffer_, bytes, n, position_)) ok_ = false;
}

void WireWriter::PutU8(std::uint8_t value) { PutBytes(&value, 1); }

// Split by shifts so that the bytes do not depend on the host's order: 0x1234 goes out as 34 12.
void WireWriter::PutU16(std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  PutBytes(bytes, 2);
}

void WireWriter::PutU32(std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  PutBytes(bytes, 4);
}

void WireWriter::PutF32(float value) { PutU32(std::bit_cast<std::uint32_t>(value)); }

void WireWriter::PutF64(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // The low word goes first, which makes the eight bytes one little-endian value; GetF64 joins
  // them in the same order.
  PutU32(static_cast<std::uint32_t>(bits));
  PutU32(static_cast<std::uint32_t>(bits >> 32));
}

void WireWriter::PutUnits(std::u16string_view text) {
  for (char16_t unit : text) PutU16(static_cast<std::uint16_t>(unit));
}

// An empty text still writes its count and its zero unit, 4 bytes, where PutStr16Opt writes the
// count alone, 2 bytes. The get must be of the same form as the put, or the fields after it shift.
void WireWriter::PutStr16(std::u16string_view text) {
  const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
  PutU16(n);
  PutUnits(text.substr(0, n));
  PutU16(0);
}

void WireWriter::PutStr16Opt(std::u16string_view text) {
  const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
  PutU16(n);
  if (n == 0) return;
  PutUnits(text.substr(0, n));
  PutU16(0);
}

namespace {

// n + 1 units must fit the 32-bit buffer; anything near that fails the writer anyway.
std::uint32_t Str32Count(std::u16string_view text) {
  // With the terminator the longest text is 0x7FFFFFFF units, or 0xFFFFFFFE bytes, which a 32-bit
  // size can still hold.
  return static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), 0x7FFFFFFE));
}

}  // namespace

void WireWriter::PutStr32Opt(std::u16string_view text) {
  const std::uint32_t n = Str32Count(text);
  PutU32(n);
  if (n == 0) return;
  PutUnits(text.substr(0, n));
  PutU16(0);
}

void WireWriter::PutStr32(std::u16string_view text) {
  const std::uint32_t n = Str32Count(text);
  PutU32(n);
  PutUnits(text.substr(0, n));
  PutU16(0);
}

void WireWriter::PutName32(std::u16string_view name) {
  const std::u16string_view kept = name.substr(0, std::min<std::size_t>(name.size(), kName32MaxUnits));
  PutUnits(kept);
  // At most 15 units were kept, so at least one zero follows. For "abc" this writes 13 zeros after
  // the 3 units, 16 units in all.
  for (std::size_t i = kept.size(); i < kName32Bytes / 2; ++i) PutU16(0);
}

void WireWriter::PutWorldPosition(const WorldPosition& position) {
  PutI16(position.tileX);
  PutI16(position.tileZ);
  PutF32(position.x);
  PutF32(position.y);
  PutF32(position.z);
}

// The length is not known yet, so a zero holds its place. Keep the returned offset for EndRecord;
// as each caller holds its own, records can be nested.
std::uint32_t WireWriter::BeginRecord(std::uint16_t type) {
  const std::uint32_t start = position_;
  PutU16(type);
  PutU32(0);
  return start;
}

void WireWriter::EndRecord(std::uint32_t start) {
  // A failed writer may never have stored the six header bytes, and patching the length would then
  // write outside the record.
  if (!ok_ || start > position_ || position_ - start < 6) {
    ok_ = false;
    return;
  }
  const std::uint32_t length = position_ - start;
  // The length sits after the two type bytes and is patched in place, without moving the position.
  // A 22-byte record begun at 0 gets 16 00 00 00 in bytes 2 to 5.
  for (int i = 0; i < 4; ++i) buffer_.data[start + 2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

// ---- reader ----

const std::uint8_t* WireReader::Take(std::uint32_t n) {
  // CanRead is also false once the reader has failed, so a failure sticks and the position stays
  // where it was.
  if (!CanRead(n)) {
    failed_ = true;
    return nullptr;
  }
  const std::uint8_t* bytes = data_ + position_;
  position_ += n;
  return bytes;
}

std::uint8_t WireReader::GetU8() {
  const std::uint8_t* bytes = Take(1);
  return bytes ? bytes[0] : 0;
}

std::uint16_t WireReader::GetU16() {
  const std::uint8_t* bytes = Take(2);
  return bytes ? static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)) : 0;
}

std::uint32_t WireReader::GetU32() {
  const std::uint8_t* bytes = Take(4);
  if (!bytes) return 0;
  // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[3]} << 24);
}

float WireReader::GetF32() { return std::bit_cast<float>(GetU32()); }

double WireReader::GetF64() {
  // All eight bytes are checked first, so with only four to seven left the low word is not
  // consumed on its own.
  if (!CanRead(8)) {
    failed_ = true;
    return 0;
  }
  const std::uint64_t low = GetU32();
  const std::uint64_t high = GetU32();
  return std::bit_cast<double>(low | (high << 32));
}

float WireReader::GetFiniteF32() {
  const float value = GetF32();
  if (std::isfinite(value)) return value;
  failed_ = true;
  return 0;
}

double WireReader::GetFiniteF64() {
  const double value = GetF64();
  if (std::isfinite(value)) return value;
  failed_ = true;
  return 0;
}

bool WireReader::GetBytes(void* destination, std::uint32_t n) {
  // Nothing is copied and the destination is not touched, so it may be null here; the result only
  // tells whether the reader is still good.
  if (n == 0) return !failed_;
  const std::uint8_t* bytes = Take(n);
  if (bytes == nullptr) {
    std::memset(destination, 0, n);
    return false;
  }
  std::memcpy(destination, bytes, n);
  return true;
}

std::u16string WireReader::GetUnits(std::uint32_t n) {
  // Checked before the string is allocated, so a false count cannot claim memory: with 10 bytes
  // left, any n above 5 fails.
  if (!CheckCount(n, 2)) return {};
  std::u16string text(n, u'\0');
  for (char16_t& unit : text) unit = static_cast<char16_t>(GetU16());
  return text;
}

std::u16string WireReader::TextOf(std::uint32_t units, bool terminated) {
  // The sum is made in 64 bits because 0xFFFFFFFF units plus the terminator would wrap to 0 in 32
  // bits and pass the check.
  if (!CheckCount(std::uint64_t{units} + (terminated ? 1 : 0), 2)) return {};
  std::u16string text = GetUnits(units);
  if (terminated) GetU16();
  const std::size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  return text;
}

std::u16string WireReader::GetStr16() {
  const std::uint16_t n = GetU16();
  return TextOf(n, true);
}

std::u16string WireReader::GetStr16Opt() {
  const std::uint16_t n = GetU16();
  // A zero count has no terminator in this form. Calling TextOf here would swallow the first two
  // bytes of the next field.
  return n == 0 ? std::u16string{} : TextOf(n, true);
}

std::u16string WireReader::GetStr32Opt() {
  const std::uint32_t n = GetU32();
  return n == 0 ? std::u16string{} : TextOf(n, true);
}

std::u16string WireReader::GetStr32() {
  const std::uint32_t n = GetU32();
  return TextOf(n, true);
}

std::u16string WireReader::GetNameField(std::uint32_t byteCount) {
  if (!CanRead(byteCount)) {
    failed_ = true;
    return {};
  }
  std::u16string name = TextOf(byteCount / 2, false);
  // An odd byte count leaves one byte that belongs to no unit; it is skipped so that the whole
  // field is consumed.
  Skip(byteCount % 2);
  // The field is a terminated string; a full field without a zero keeps 15 units.
  if (name.size() > kName32MaxUnits) name.resize(kName32MaxUnits);
  return name;
}

WorldPosition WireReader::GetWorldPosition() { return GetPosition(false); }

WorldPosition WireReader::GetFiniteWorldPosition() { return GetPosition(true); }

WorldPosition WireReader::GetPosition(bool finite) {
  WorldPosition position;
  // The sixteen bytes are checked together, so a block that is too short gives a default position
  // and never a half-filled one.
  if (!CanRead(kWorldPositionBytes)) {
    failed_ = true;
    return position;
  }
  position.tileX = GetI16();
  position.tileZ = GetI16();
  position.x = finite ? GetFiniteF32() : GetF32();
  position.y = finite ? GetFiniteF32() : GetF32();
  position.z = finite ? GetFiniteF32() : GetF32();
  return position;
}

bool WireReader::GetRecord(WireRecord& record) {
  record = WireRecord{};
  const std::uint32_t start = position_;
  if (!CanRead(6)) {
    failed_ = true;
    return false;
  }
  const std::uint16_t type = GetU16();
  const std::uint32_t length = GetU32();
  // Compared by subtraction because start + length could wrap past 32 bits. The lower limit of 6
  // also means that a loop stepping from record to record always moves forward.
  if (length < 6 || length > end_ - start) {
    failed_ = true;
    return false;
  }
  record.type = type;
  record.length = length;
  record.start = start;
  return true;
}

// Leaves this reader where it is; to pass the record, the caller moves on with
// SkipTo(record.End()). The bounds are tested again because the record is a plain struct: one left
// zeroed by a failed GetRecord has length 0 and gives a failed, empty reader.
WireReader WireReader::RecordBody(const WireRecord& record) const {
  if (record.length < 6 || record.start > end_ || record.length > end_ - record.start) {
    WireReader failed(data_, end_, end_);
    failed.failed_ = true;
    return failed;
  }
  return WireReader(data_, record.End(), record.BodyStart());
}

bool WireReader::CheckCount(std::uint64_t count, std::uint32_t itemBytes) {
  // Dividing what remains avoids the overflow that count * itemBytes could have.
  if (!failed_ && (itemBytes == 0 || count <= Remaining() / itemBytes)) return true;
  failed_ = true;
  return false;
}

void WireReader::Skip(std::uint32_t n) { Take(n); }

void WireReader::SkipTo(std::uint32_t position) {
  if (failed_ || position < position_ || position > end_) {
    failed_ = true;
    return;
  }
  position_ = position;
}
