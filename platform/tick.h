// The millisecond tick count: a u32 from the monotonic clock that wraps after
// 49.7 days; intervals are unsigned differences. Tests set their own source.
#pragma once

#include <cstdint>

namespace platform {

using TickSource = std::uint32_t (*)();

std::uint32_t GetTickCount();
// nullptr restores the monotonic clock.
void SetTickSource(TickSource source);

}  // namespace platform
