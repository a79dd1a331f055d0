// The benchmarks' count of the heap: every operator new and delete of the
// process goes through counters of the bytes in use, so that a benchmark can
// read the highest number of bytes in use since it last looked.
#pragma once

#include <cstdint>

namespace heapcount {

// Bytes allocated with operator new and not yet freed.
std::uint64_t InUse();
// Starts a new watch: the peak becomes what is in use now.
void ResetPeak();
// The highest InUse() since the last ResetPeak().
std::uint64_t Peak();

}  // namespace heapcount
