// printf over UTF-16 text, in the "C" locale, with the conversions the
// system's wide formats use: d i u x X o c s S f F e E g G p and %%, flags
// "-+ 0#", width and precision (also "*"), and length letters (h l ll I64),
// which are accepted and ignored. %s takes a UTF-16 string, %S an 8-bit one.
// Integers print at the width of the argument's own type, so a u32 passed to
// %i prints as the signed 32-bit value, as on the original platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

struct FormatArg {
  enum class Kind { Signed, Unsigned, Float, Wide, Narrow, Pointer } kind;
  std::uint64_t bits = 0;  // integer value, zero- or sign-extended from `size`
  int size = 4;            // bytes of the integer argument
  double real = 0;
  const char16_t* wide = nullptr;
  const char* narrow = nullptr;
  std::size_t length = 0;  // for string views; npos = terminated

  template <typename T>
  FormatArg(T value) {  // NOLINT(google-explicit-constructor)
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
      kind = Kind::Unsigned; bits = value ? 1 : 0; size = 4;
    } else if constexpr (std::is_same_v<U, char16_t>) {
      kind = Kind::Unsigned; bits = static_cast<std::uint16_t>(value); size = 2;
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
      kind = Kind::Signed; bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); size = sizeof(U) < 4 ? 4 : sizeof(U);
    } else if constexpr (std::is_integral_v<U>) {
      kind = Kind::Unsigned; bits = static_cast<std::uint64_t>(value); size = sizeof(U) < 4 ? 4 : sizeof(U);
    } else if constexpr (std::is_enum_v<U>) {
      kind = Kind::Signed; bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); size = 4;
    } else if constexpr (std::is_floating_point_v<U>) {
      kind = Kind::Float; real = static_cast<double>(value);
    } else if constexpr (std::is_same_v<U, const char16_t*> || std::is_same_v<U, char16_t*>) {
      kind = Kind::Wide; wide = value; length = std::u16string_view::npos;
    } else if constexpr (std::is_same_v<U, std::u16string> || std::is_same_v<U, std::u16string_view>) {
      kind = Kind::Wide; wide = value.data(); length = value.size();
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
      kind = Kind::Narrow; narrow = value; length = std::string_view::npos;
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
      kind = Kind::Narrow; narrow = value.data(); length = value.size();
    } else if constexpr (std::is_pointer_v<U>) {
      kind = Kind::Pointer; bits = reinterpret_cast<std::uintptr_t>(value); size = sizeof(void*);
    } else {
      static_assert(sizeof(U) == 0, "unsupported format argument");
    }
  }
};

// Formats into a new string. A null format gives an empty string. Missing
// arguments format as 0 or an empty string, never as garbage.
std::u16string FormatWideArgs(const char16_t* format, const std::vector<FormatArg>& args);

template <typename... Args>
std::u16string FormatWide(const char16_t* format, const Args&... args) {
  return FormatWideArgs(format, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace platform
