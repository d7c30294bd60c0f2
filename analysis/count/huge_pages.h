#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace isletrix {

// Allocates big buffers on 2 MiB boundaries and asks for huge pages: the
// count looks up cells' colours and parents all over its big tables, and with
// 4 KiB pages nearly every look-up on a big picture walks the page tables.
template <class T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr std::size_t Huge = std::size_t(1) << 21;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < Huge)
            return static_cast<T*>(::operator new(bytes));
        // No object is that large; rounding up must not pass the limit.
        if (bytes > std::size_t(PTRDIFF_MAX) - Huge)
            throw std::bad_alloc();
        // Through the replaceable aligned operator new, so that a program's
        // own operator new (a test's, say) sees these tables too.
        const std::size_t rounded = (bytes + Huge - 1) / Huge * Huge;
        void* p = ::operator new(rounded, std::align_val_t(Huge));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        madvise(p, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n)
    {
        if (n * sizeof(T) < Huge)
            ::operator delete(p);
        else
            ::operator delete(p, std::align_val_t(Huge));
    }

    // Elements start uninitialised: the table is written before it is read.
    template <class U>
    void construct(U* p)
    {
        ::new (static_cast<void*>(p)) U;
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const { return true; }
};

// A vector for the count's big tables.
template <class T>
using BigVector = std::vector<T, HugePageAllocator<T>>;

} // namespace isletrix
