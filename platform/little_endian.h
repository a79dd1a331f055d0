// Little-endian values at a byte pointer, for the fixed layouts that leave
// the process (saved positions, the train-graph log): each field written and
// read byte by byte, whatever the host's order.
#pragma once

#include <cstdint>
#include <cstring>

namespace platform {

inline void PutU16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}
inline std::uint16_t GetU16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline void PutU32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline std::uint32_t GetU32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return value;
}
inline void PutF32(std::uint8_t* bytes, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  PutU32(bytes, bits);
}
inline float GetF32(const std::uint8_t* bytes) {
  const std::uint32_t bits = GetU32(bytes);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

}  // namespace platform
