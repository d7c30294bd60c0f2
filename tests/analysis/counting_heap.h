#pragma once

#include <cstddef>

// The test binary's own global operator new and delete: they keep count of
// the bytes live and their peak, and can be told to fail one allocation.
namespace countingheap {

// Bytes allocated through operator new and not yet freed.
long long liveBytes();
// The highest liveBytes() since the last resetPeak().
long long peakBytes();
void resetPeak();

// The k-th allocation from now (k >= 1) throws std::bad_alloc; 0 disarms.
void failAllocation(long long k);
// Whether the armed failure has happened.
bool failed();

} // namespace countingheap
