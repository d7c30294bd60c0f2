#include "analysis/threshold/threshold.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace isletrix {

namespace {

__extension__ using Wide128 = unsigned __int128;

// An unsigned integer of L 64-bit limbs, lowest first: wide enough to compare
// two between-class variances exactly on any histogram a picture can have.
template <std::size_t L>
struct Wide {
    std::array<std::uint64_t, L> limb{};
};

Wide<2> wide(Wide128 v) { return {{std::uint64_t(v), std::uint64_t(v >> 64)}}; }

template <std::size_t A, std::size_t B>
Wide<A + B> operator*(const Wide<A>& a, const Wide<B>& b)
{
    Wide<A + B> product;
    for (std::size_t i = 0; i < A; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < B; ++j) {
            const Wide128 p = Wide128(a.limb[i]) * b.limb[j] + product.limb[i + j] + carry;
            product.limb[i + j] = std::uint64_t(p);
            carry = std::uint64_t(p >> 64);
        }
        product.limb[i + B] = carry;
    }
    return product;
}

template <std::size_t L>
bool operator<(const Wide<L>& a, const Wide<L>& b)
{
    for (std::size_t i = L; i-- > 0;)
        if (a.limb[i] != b.limb[i])
            return a.limb[i] < b.limb[i];
    return false;
}

// a - b for a >= b.
template <std::size_t L>
Wide<L> operator-(const Wide<L>& a, const Wide<L>& b)
{
    Wide<L> difference;
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < L; ++i) {
        const std::uint64_t d = a.limb[i] - b.limb[i];
        difference.limb[i] = d - borrow;
        borrow = (a.limb[i] < b.limb[i]) || (d < borrow) ? 1 : 0;
    }
    return difference;
}

template <std::size_t L>
long double approximate(const Wide<L>& v)
{
    long double sum = 0;
    for (std::size_t i = L; i-- > 0;)
        sum = std::ldexp(sum, 64) + static_cast<long double>(v.limb[i]);
    return sum;
}

// One split of the histogram. With n pixels in all summing to s, w0 of them
// at or below the level summing to s0, and w1 = n - w0, the between-class
// variance times n^2 is (n s0 - s w0)^2 / (w0 w1): `spread` is
// |n s0 - s w0| and `weights` is w0 w1.
struct Split {
    Wide<3> spread;
    Wide<2> weights;
    long double variance; // spread^2 / weights, to within 2^-60 of it
};

Split split(std::uint64_t n, Wide128 s, std::uint64_t w0, Wide128 s0)
{
    const Wide<3> below = Wide<1>{{n}} * wide(s0);
    const Wide<3> all = wide(s) * Wide<1>{{w0}};
    Split result;
    result.spread = all < below ? below - all : all - below;
    result.weights = wide(Wide128(w0) * (n - w0));
    const long double spread = approximate(result.spread);
    result.variance = spread * spread / approximate(result.weights);
    return result;
}

// a's variance below b's, exactly.
bool lessVariance(const Split& a, const Split& b)
{
    return (a.spread * a.spread) * b.weights < (b.spread * b.spread) * a.weights;
}

// Within this ratio the approximate variances may be in either order, and
// the exact ones decide.
constexpr long double Tie = 1e-12L;

} // namespace

std::uint32_t otsuLevel(const std::vector<std::uint64_t>& histogram)
{
    std::uint64_t n = 0;
    Wide128 s = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v) {
        n += histogram[v];
        s += Wide128(histogram[v]) * v;
    }
    std::size_t lowest = 0;
    while (lowest < histogram.size() && histogram[lowest] == 0)
        ++lowest;
    if (lowest == histogram.size())
        return 0;

    // Only levels holding pixels are tried: a level between two values
    // present splits as the value below it does, which comes first.
    std::uint32_t bestLevel = std::uint32_t(lowest);
    Split best{};
    bool found = false;
    std::uint64_t w0 = 0;
    Wide128 s0 = 0;
    for (std::size_t t = lowest; t < histogram.size(); ++t) {
        if (histogram[t] == 0)
            continue;
        w0 += histogram[t];
        s0 += Wide128(histogram[t]) * t;
        if (w0 == n)
            break;
        const Split here = split(n, s, w0, s0);
        const bool better = !found || here.variance > best.variance * (1 + Tie)
                            || (here.variance >= best.variance * (1 - Tie) && lessVariance(best, here));
        if (better) {
            best = here;
            bestLevel = std::uint32_t(t);
            found = true;
        }
    }
    return bestLevel;
}

} // namespace isletrix
