// The system's colours are Windows colour values, 0x00BBGGRR (blue in the
// high byte): 0x008080 is olive. They become Qt colours here, in one place.
#pragma once

#include <QColor>
#include <cstdint>

inline QColor ColourFromColorRef(std::uint32_t value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}
