/*
 * Replaces the global operator new and delete so that the plain, array, aligned, sized and nothrow
 * forms all end in allocate() and release(). Each block carries its requested size in a header
 * before it, so release() can take the right amount off the live total even when delete is given
 * no size. The totals are atomics shared by all threads. failAllocation() arms a countdown that
 * allocate() uses up.
 */
#include "counting_heap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> live{0};
std::atomic<long long> peak{0};
// Allocations left before the one that fails; 0 or less: none fails.
std::atomic<long long> untilFailure{0};
std::atomic<bool> hasFailed{false};

// Every block starts with a header as wide as its alignment (at least 16
// bytes); the size sits in the header's last 8 bytes.
std::size_t headerFor(std::size_t align) { return std::max<std::size_t>(align, 16); }

void* allocate(std::size_t n, std::size_t align)
{
    // Testing first keeps a disarmed counter from being decremented. Armed with 3, successive
    // calls see 3, 2 and 1; the third throws and leaves 0, which disarms.
    if (untilFailure.load() > 0 && untilFailure.fetch_sub(1) == 1) {
        hasFailed = true;
        throw std::bad_alloc();
    }
    const std::size_t header = headerFor(align);
    // Rounded up because aligned_alloc wants a multiple of the alignment: 20 bytes with a 16-byte
    // header give 51 / 16 * 16 = 48.
    const std::size_t total = (header + n + header - 1) / header * header;
    auto* base = static_cast<unsigned char*>(std::aligned_alloc(header, total));
    if (base == nullptr)
        throw std::bad_alloc();
    unsigned char* p = base + header;
    reinterpret_cast<std::size_t*>(p)[-1] = n;
    const long long now = live += (long long)n;
    long long high = peak.load();
    // A failed exchange reloads high, so the loop also ends when another thread has stored a
    // higher peak.
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
    return p;
}

void release(void* p, std::size_t align) noexcept
{
    if (p == nullptr)
        return;
    auto* bytes = static_cast<unsigned char*>(p);
    live -= (long long)reinterpret_cast<std::size_t*>(bytes)[-1];
    // The alignment must be the one used to allocate, or this does not find the block's start.
    std::free(bytes - headerFor(align));
}

constexpr std::size_t Plain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

} // namespace

namespace countingheap {

long long liveBytes() { return live.load(); }
long long peakBytes() { return peak.load(); }
void resetPeak() { peak = live.load(); }
void failAllocation(long long k)
{
    hasFailed = false;
    untilFailure = k;
}
bool failed() { return hasFailed.load(); }

} // namespace countingheap

void* operator new(std::size_t n) { return allocate(n, Plain); }
void* operator new[](std::size_t n) { return allocate(n, Plain); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, std::size_t(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return allocate(n, Plain);
    } catch (...) {
        // An armed failure reaches the caller as null here, yet failed() still reports it.
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { release(p, Plain); }
void operator delete[](void* p) noexcept { release(p, Plain); }
void operator delete(void* p, std::size_t) noexcept { release(p, Plain); }
void operator delete[](void* p, std::size_t) noexcept { release(p, Plain); }
void operator delete(void* p, std::align_val_t a) noexcept { release(p, std::size_t(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { release(p, std::size_t(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { release(p, std::size_t(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { release(p, std::size_t(a)); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p, Plain); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p, Plain); }
