#include "analysis/threshold/threshold_methods.h"

#include "analysis/threshold/threshold.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

// The methods repeat scikit-image's and ImageJ's arithmetic step by step (the
// same float or double operations in the same order) rather than simpler
// equivalents: several of them pick the first of equal scores, and a level
// that differs from theirs on an exact tie would be a different answer.
// analysis/CMakeLists.txt builds this file with -ffp-contract=off for that
// reason (a fused multiply-add rounds differently).

namespace isletrix {

namespace {

constexpr std::array<ThresholdMethod, 15> Every = {
    ThresholdMethod::Otsu,         ThresholdMethod::Li,         ThresholdMethod::Triangle,   ThresholdMethod::IsoData,
    ThresholdMethod::Mean,         ThresholdMethod::Minimum,    ThresholdMethod::Yen,        ThresholdMethod::Huang,
    ThresholdMethod::Intermodes,   ThresholdMethod::Moments,    ThresholdMethod::Percentile, ThresholdMethod::MaxEntropy,
    ThresholdMethod::RenyiEntropy, ThresholdMethod::Shanbhag,   ThresholdMethod::MinError};

constexpr std::array<const char*, 15> Names = {"otsu",       "li",         "triangle",     "isodata",  "mean",
                                               "minimum",    "yen",        "huang",        "intermodes", "moments",
                                               "percentile", "maxentropy", "renyientropy", "shanbhag", "minerror"};

// A level on the bins a method was given, or none when the method found none.
using Found = std::optional<std::uint32_t>;

// ---------------------------------------------------------------------------
// scikit-image's methods. skimage counts an integer picture from its lowest
// value to its highest, one bin per value, so these get exactly the occupied
// bins: `bins[i]` holds value `first + i`, and the first and last bins are
// not empty. At least two values are present. They return an index into
// `bins`.

using Bins = std::span<const std::uint64_t>;

// Li and Tam's minimum cross entropy, iterated as skimage.filters.threshold_li
// does on integer pictures: values shifted to start at 0, the mean as the
// first guess, stopping when a step moves by 0.5 or less.
Found liLevel(Bins bins, std::uint32_t first)
{
    const std::size_t m = bins.size();
    std::vector<std::uint64_t> count(m + 1, 0), sum(m + 1, 0); // prefix sums
    for (std::size_t i = 0; i < m; ++i) {
        count[i + 1] = count[i] + bins[i];
        sum[i + 1] = sum[i] + bins[i] * i;
    }
    const double tolerance = 0.5;
    double next = double(sum[m]) / double(count[m]);
    double current = -2 * tolerance;
    // Each step lands between the two class means; the cap only guards
    // against a cycle, which Li's iteration does not make in practice.
    for (int step = 0; std::abs(next - current) > tolerance && step < 10000; ++step) {
        current = next;
        const std::size_t below = std::min(m, std::size_t(std::floor(current)) + 1); // values <= current
        if (below >= m)
            break;
        const double back = double(sum[below]) / double(count[below]);
        const double fore = double(sum[m] - sum[below]) / double(count[m] - count[below]);
        // With the lowest value alone below, back is 0 and log(0) = -inf
        // makes the next guess 0, where skimage settles too.
        next = (back - fore) / (std::log(back) - std::log(fore));
    }
    const double t = std::floor(next + double(first)) - double(first);
    return std::uint32_t(std::clamp(t, 0.0, double(m - 1)));
}

// Zack's triangle, as skimage.filters.threshold_triangle: the line from the
// peak to the far end of the longer tail, the level the bin farthest below it.
Found triangleLevel(Bins bins)
{
    const std::size_t m = bins.size();
    const std::size_t peak = std::size_t(std::max_element(bins.begin(), bins.end()) - bins.begin());
    // The longer tail is the one searched; mirrored so that it is on the left.
    const bool flip = peak < (m - 1) - peak;
    auto at = [&](std::size_t i) { return flip ? bins[m - 1 - i] : bins[i]; };
    const std::size_t top = flip ? m - 1 - peak : peak;
    if (top == 0)
        return std::nullopt;
    const std::uint64_t height = bins[peak];
    const double norm = std::sqrt(double(height * height + std::uint64_t(top) * top));
    const double h = double(height) / norm;
    const double w = double(top) / norm;
    std::size_t best = 0;
    double bestLength = -std::numeric_limits<double>::infinity();
    for (std::size_t x = 0; x < top; ++x) {
        const double length = h * double(x) - w * double(at(x));
        if (length > bestLength) {
            bestLength = length;
            best = x;
        }
    }
    return std::uint32_t(flip ? m - 1 - best : best);
}

// Ridler and Calvard's isodata, as skimage.filters.threshold_isodata: the
// lowest value t with t <= (mean of values <= t + mean of values > t) / 2 < t + 1.
// skimage keeps the running counts in float32 and the rest in double.
Found isoDataLevel(Bins bins, std::uint32_t first)
{
    const std::size_t m = bins.size();
    std::vector<float> below(m);
    std::vector<double> intensity(m);
    float runningCount = 0;
    double runningIntensity = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const float c = float(bins[i]);
        runningCount += c;
        below[i] = runningCount;
        runningIntensity += double(c) * double(first + i);
        intensity[i] = runningIntensity;
    }
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const float above = below[m - 1] - below[i];
        const double lower = intensity[i] / double(below[i]);
        const double higher = (intensity[m - 1] - intensity[i]) / double(above);
        const double distance = (lower + higher) / 2.0 - double(first + i);
        if (distance >= 0 && distance < 1)
            return std::uint32_t(i);
    }
    return std::nullopt;
}

__extension__ using Wide128 = unsigned __int128;

// The mean value, rounded down: values above the mean are cells.
Found meanLevel(Bins bins)
{
    Wide128 n = 0, s = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        n += bins[i];
        s += Wide128(bins[i]) * i;
    }
    return std::uint32_t(s / n);
}

// The number of peaks as skimage's threshold_minimum counts them (where a
// rise, or the start, turns into a fall; a plateau counts once), up to three,
// and where the first two are.
std::size_t skimagePeaks(const double* h, std::size_t n, std::array<std::size_t, 3>& peaks)
{
    std::size_t found = 0;
    bool rising = true;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (rising) {
            if (h[i + 1] < h[i]) {
                rising = false;
                peaks[found++] = i;
                if (found == 3)
                    return found;
            }
        } else if (h[i + 1] > h[i]) {
            rising = true;
        }
    }
    return found;
}

// One round of scipy.ndimage.uniform_filter1d(h, 3) (mode "reflect") as scipy
// computes it: a running sum over the line extended by one value at each
// end, each output that sum over 3. Lines are held at [1..m] with [0] and
// [m + 1] repeating their ends.
void smoothRound(const std::vector<double>& h, std::vector<double>& out, std::size_t m)
{
    double sum = h[0] + h[1] + h[2];
    out[1] = sum / 3.0;
    for (std::size_t p = 1; p < m; ++p) {
        sum += h[p + 2] - h[p - 1];
        out[p + 1] = sum / 3.0;
    }
    out[0] = out[1];
    out[m + 1] = out[m];
}

// Two rounds at once, bit for bit as two smoothRound() calls. Each running
// sum waits on the one before, so the second round runs Lag bins behind the
// first (far enough for the first's quotients to be ready), and the two
// divisions of each step are made as one.
void smoothTwoRounds(const std::vector<double>& h, std::vector<double>& first, std::vector<double>& second,
                     std::size_t m)
{
    constexpr std::size_t Lag = 8;
    __extension__ typedef double Pair __attribute__((vector_size(16)));
    double a = h[0] + h[1] + h[2];
    first[1] = a / 3.0;
    for (std::size_t p = 1; p < Lag; ++p) {
        a += h[p + 2] - h[p - 1];
        first[p + 1] = a / 3.0;
    }
    first[0] = first[1];
    double b = first[0] + first[1] + first[2];
    {
        a += h[Lag + 2] - h[Lag - 1];
        const Pair means = Pair{a, b} / 3.0;
        first[Lag + 1] = means[0];
        second[1] = means[1];
    }
    for (std::size_t p = Lag + 1; p < m; ++p) {
        const std::size_t q = p - Lag;
        a += h[p + 2] - h[p - 1];
        b += first[q + 2] - first[q - 1];
        const Pair means = Pair{a, b} / 3.0;
        first[p + 1] = means[0];
        second[q + 1] = means[1];
    }
    first[m + 1] = first[m];
    for (std::size_t q = m - Lag; q < m; ++q) {
        b += first[q + 2] - first[q - 1];
        second[q + 1] = b / 3.0;
    }
    second[0] = second[1];
    second[m + 1] = second[m];
}

// Prewitt and Mendelsohn's minimum, as skimage.filters.threshold_minimum:
// smooth with a 3-bin mean (smoothRound) until at most two peaks are left
// (at most 10000 times), then the lowest bin between the two. None when it
// ends with other than two peaks, or needed all 10000 rounds, where skimage
// raises.
Found minimumLevel(Bins bins)
{
    constexpr int Rounds = 10000;
    const std::size_t m = bins.size();
    std::vector<double> h(m + 2), first(m + 2), second(m + 2);
    for (std::size_t i = 0; i < m; ++i)
        h[i + 1] = double(bins[i]);
    h[0] = h[1];
    h[m + 1] = h[m];
    std::array<std::size_t, 3> peaks{};
    for (int round = 0; round < Rounds; round += 2) {
        if (m > 16) {
            smoothTwoRounds(h, first, second, m);
        } else {
            smoothRound(h, first, m);
            smoothRound(first, second, m);
        }
        const std::vector<double>* line = &first;
        int done = round;
        std::size_t found = skimagePeaks(first.data() + 1, m, peaks);
        if (found >= 3) {
            line = &second;
            ++done;
            found = skimagePeaks(second.data() + 1, m, peaks);
        }
        if (found < 3) {
            if (found != 2 || done >= Rounds - 1)
                return std::nullopt;
            const auto start = line->begin() + 1;
            const auto lowest = std::min_element(start + std::ptrdiff_t(peaks[0]), start + std::ptrdiff_t(peaks[1]) + 1);
            return std::uint32_t(lowest - start);
        }
        std::swap(h, second);
    }
    return std::nullopt;
}

// Yen's maximum correlation, as skimage.filters.threshold_yen, which works in
// float32 throughout.
Found yenLevel(Bins bins)
{
    const std::size_t m = bins.size();
    std::uint64_t n = 0;
    for (const std::uint64_t c : bins)
        n += c;
    const float total = float(n);
    std::vector<float> pmf(m), p1(m), p1Squares(m), p2Squares(m);
    float running = 0, squares = 0;
    for (std::size_t i = 0; i < m; ++i) {
        pmf[i] = float(bins[i]) / total;
        running += pmf[i];
        p1[i] = running;
        squares += pmf[i] * pmf[i];
        p1Squares[i] = squares;
    }
    squares = 0;
    for (std::size_t i = m; i-- > 0;) {
        squares += pmf[i] * pmf[i];
        p2Squares[i] = squares;
    }
    std::size_t best = 0;
    float bestCriterion = 0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const float split = p1[i] * (1.0f - p1[i]);
        const float criterion = std::log((1.0f / (p1Squares[i] * p2Squares[i + 1])) * (split * split));
        if (i == 0 || criterion > bestCriterion) {
            best = i;
            bestCriterion = criterion;
        }
    }
    return std::uint32_t(best);
}

Found skimageLevel(ThresholdMethod method, Bins bins, std::uint32_t first)
{
    switch (method) {
    case ThresholdMethod::Li: return liLevel(bins, first);
    case ThresholdMethod::Triangle: return triangleLevel(bins);
    case ThresholdMethod::IsoData: return isoDataLevel(bins, first);
    case ThresholdMethod::Mean: return meanLevel(bins);
    case ThresholdMethod::Minimum: return minimumLevel(bins);
    case ThresholdMethod::Yen: return yenLevel(bins);
    default: return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// ImageJ's Auto Threshold methods, on the 256 bins of an 8-bit picture as
// ImageJ (1.53) has them. They return a bin; ImageJ selects the bins above it.

using Histogram256 = std::array<std::uint64_t, 256>;

struct Occupied {
    int first = 0, last = 0;
};

Occupied occupied(const Histogram256& data)
{
    Occupied o;
    while (data[std::size_t(o.first)] == 0)
        ++o.first;
    o.last = 255;
    while (data[std::size_t(o.last)] == 0)
        --o.last;
    return o;
}

// The level ImageJ's scans pick: the first t whose exact score beats every
// earlier one and `start` (larger or smaller, as `Larger` says), or none.
// Exact scores cost O(bins) logarithms each, so every level gets a quick
// score first, within `slack` (1e-9 of the largest score) of the exact one,
// or NaN where it cannot tell; only levels whose quick score comes within
// 2 slack of the best can hold the best exact score, and only they are
// scored exactly.
template <bool Larger, class Exact>
std::optional<int> firstBest(const std::vector<double>& quick, int from, double start, Exact exact)
{
    double bestQuick = Larger ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    double largest = 0;
    for (const double q : quick)
        if (std::isfinite(q)) {
            bestQuick = Larger ? std::max(bestQuick, q) : std::min(bestQuick, q);
            largest = std::max(largest, std::abs(q));
        }
    const double slack = 1e-9 * (1 + largest);
    std::optional<int> found;
    double best = start;
    for (std::size_t k = 0; k < quick.size(); ++k) {
        const double q = quick[k];
        if (std::isfinite(q) && (Larger ? q < bestQuick - 2 * slack : q > bestQuick + 2 * slack))
            continue;
        const int t = from + int(k);
        const double e = exact(t);
        if (Larger ? e > best : e < best) {
            best = e;
            found = t;
        }
    }
    return found;
}

// Huang's per-pixel fuzziness -x log x - (1 - x) log(1 - x) with x =
// 1 / (1 + d), tabulated for quick bounds: on [0, 1], where d lies, it
// rises and is concave, so the chord across a table cell is below it, by at
// most that cell's `gap` (the tangents at its ends bound it).
struct FuzzinessTable {
    static constexpr int Cells = 2048;
    // Near d = 0 the fuzziness is steep (-d log d) and the bound loose: pixels
    // this few cells from their class mean are summed exactly instead.
    static constexpr int Near = 16;
    std::array<double, Cells + 2> at{}, rise{}, gap{};
    FuzzinessTable()
    {
        auto g = [](double d) {
            const double x = 1.0 / (1.0 + d);
            return -x * std::log(x) - (1.0 - x) * std::log(1.0 - x);
        };
        auto slope = [](double d) { return -std::log(d) / ((1 + d) * (1 + d)); };
        const double h = 1.0 / Cells;
        for (int k = 1; k <= Cells + 1; ++k)
            at[std::size_t(k)] = g(k * h);
        for (int k = 1; k <= Cells; ++k) {
            rise[std::size_t(k)] = at[std::size_t(k) + 1] - at[std::size_t(k)];
            gap[std::size_t(k)] = (slope(k * h) - slope((k + 1) * h)) * h / 4 + 1e-15;
        }
        // Cells below Near, where ImageJ's cut at x > 0.999999 also lies,
        // are never looked up.
    }
};

// Huang and Wang's fuzzy entropy, as ImageJ's "Huang" (Celebi's code): for
// each level, the fuzziness of every pixel against its class mean, summed;
// the least sum wins. Bins left empty add nothing, and the levels from one
// value present to the next split alike, so only levels at a value present
// (and level 0) are scored. Exact scores take two logarithms a pixel value;
// bounds from the table rule out most levels first.
Found huangLevel(const Histogram256& data)
{
    const auto [first, last] = occupied(data);
    const double term = 1.0 / double(last - first);
    std::array<double, 256> mu0{}, mu1{};
    double sumPix = 0, numPix = 0;
    for (int i = first; i < 256; ++i) {
        sumPix += double(i) * double(data[std::size_t(i)]);
        numPix += double(data[std::size_t(i)]);
        mu0[std::size_t(i)] = sumPix / numPix;
    }
    sumPix = numPix = 0;
    for (int i = last; i > 0; --i) {
        sumPix += double(i) * double(data[std::size_t(i)]);
        numPix += double(data[std::size_t(i)]);
        mu1[std::size_t(i - 1)] = sumPix / numPix;
    }
    std::vector<int> present, levels;
    for (int i = first; i <= last; ++i)
        if (data[std::size_t(i)] != 0)
            present.push_back(i);
    if (first > 0)
        levels.push_back(0);
    levels.insert(levels.end(), present.begin(), present.end());

    // Pixels of value i against class mean mu, as ImageJ sums them.
    auto exactTerm = [&](int i, double mu) {
        const double x = 1.0 / (1.0 + term * std::abs(double(i) - mu));
        if (x < 1e-06 || x > 0.999999)
            return 0.0;
        return double(data[std::size_t(i)]) * (-x * std::log(x) - (1.0 - x) * std::log(1.0 - x));
    };
    auto exact = [&](int t) {
        double entropy = 0.0;
        for (const int i : present)
            entropy += exactTerm(i, i <= t ? mu0[std::size_t(t)] : mu1[std::size_t(t)]);
        return entropy;
    };

    static const FuzzinessTable table;
    std::vector<double> value, count;
    for (const int i : present) {
        value.push_back(double(i));
        count.push_back(double(data[std::size_t(i)]));
    }
    // Bounds on the pixels from `from` to `to` (indices into present) against mean mu.
    auto bound = [&](std::size_t from, std::size_t to, double mu, double& lo, double& gap) {
        const double scale = term * FuzzinessTable::Cells;
        for (std::size_t j = from; j < to; ++j) {
            const double cell = std::abs(value[j] - mu) * scale;
            const int c = std::min(int(cell), FuzzinessTable::Cells);
            if (c < FuzzinessTable::Near) {
                lo += exactTerm(present[j], mu);
                continue;
            }
            lo += count[j] * (table.at[std::size_t(c)] + table.rise[std::size_t(c)] * (cell - double(c)));
            gap += count[j] * table.gap[std::size_t(c)];
        }
    };
    std::vector<double> low(levels.size()), high(levels.size());
    double leastHigh = std::numeric_limits<double>::infinity();
    std::size_t split = 0; // present values <= t
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const int t = levels[k];
        while (split < present.size() && present[split] <= t)
            ++split;
        double lo = 0, gap = 0;
        bound(0, split, mu0[std::size_t(t)], lo, gap);
        bound(split, present.size(), mu1[std::size_t(t)], lo, gap);
        low[k] = lo;
        high[k] = lo + gap;
        leastHigh = std::min(leastHigh, high[k]);
    }
    // Rounding in the sums is far below this.
    const double slack = 1e-12 * leastHigh;
    int threshold = -1;
    double least = std::numeric_limits<double>::max();
    for (std::size_t k = 0; k < levels.size(); ++k) {
        if (low[k] > leastHigh + slack)
            continue;
        const double entropy = exact(levels[k]);
        if (entropy < least) {
            least = entropy;
            threshold = levels[k];
        }
    }
    if (threshold < 0)
        return std::nullopt;
    return std::uint32_t(threshold);
}

// ImageJ's count of peaks: bins higher than both neighbours.
int modes(const double* y, std::size_t n)
{
    int count = 0;
    for (std::size_t k = 1; k + 1 < n; ++k)
        count += int(y[k - 1] < y[k]) & int(y[k + 1] < y[k]);
    return count;
}

// Whether y rises (not strictly) to its top and then falls, with zeros
// beyond both ends. A 3-bin mean keeps such a histogram so, and so never
// shows two peaks: a bin's change is the difference of two bins three apart,
// which cannot turn from falling back to rising (rounding is monotonic; only
// at the very top could it make a dip, out of four bins equal to the last bit).
bool unimodal(const double* y, std::size_t n)
{
    std::size_t k = 0;
    while (k + 1 < n && y[k + 1] >= y[k])
        ++k;
    while (k + 1 < n && y[k + 1] <= y[k])
        ++k;
    return k + 1 == n;
}

// The intermodes method, as ImageJ's "Intermodes": the occupied bins
// smoothed with a 3-bin mean (zeros outside) until there are exactly two
// peaks, then the level halfway between them. ImageJ gives up after 10000
// rounds; a histogram with a single hump is given up at once, since no
// round will split it.
Found intermodesLevel(const Histogram256& data)
{
    const auto [first, last] = occupied(data);
    const std::size_t n = std::size_t(last - first + 1);
    // One zero either side stands for the zeros outside.
    std::array<double, 258> a{}, b{};
    double* h = a.data() + 1;
    double* smooth = b.data() + 1;
    for (std::size_t i = 0; i < n; ++i)
        h[i] = double(data[std::size_t(first) + i]);
    for (int round = 0; modes(h, n) != 2;) {
        for (std::size_t i = 0; i < n; ++i)
            smooth[i] = (h[i - 1] + h[i] + h[i + 1]) / 3;
        std::swap(h, smooth);
        if (++round > 10000 || (round % 16 == 0 && unimodal(h, n)))
            return std::nullopt;
    }
    int peaks = 0;
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (h[i - 1] < h[i] && h[i + 1] < h[i])
            peaks += int(i);
    return std::uint32_t(first + int(std::floor(peaks / 2.0)));
}

// Tsai's moment preserving threshold, as ImageJ's "Moments".
Found momentsLevel(const Histogram256& data)
{
    double total = 0;
    for (const std::uint64_t c : data)
        total += double(c);
    std::array<double, 256> histo{};
    double m0 = 1.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
    for (std::size_t i = 0; i < 256; ++i) {
        histo[i] = double(data[i]) / total;
        const double di = double(i);
        m1 += di * histo[i];
        m2 += di * di * histo[i];
        m3 += di * di * di * histo[i];
    }
    const double cd = m0 * m2 - m1 * m1;
    const double c0 = (-m2 * m2 + m1 * m3) / cd;
    const double c1 = (m0 * -m3 + m2 * m1) / cd;
    const double z0 = 0.5 * (-c1 - std::sqrt(c1 * c1 - 4.0 * c0));
    const double z1 = 0.5 * (-c1 + std::sqrt(c1 * c1 - 4.0 * c0));
    const double p0 = (z1 - m1) / (z1 - z0); // the share of pixels below the level
    double sum = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        sum += histo[i];
        if (sum > p0)
            return std::uint32_t(i);
    }
    return std::nullopt; // p0 is NaN on a degenerate histogram
}

// ImageJ's "Percentile": the level that leaves the share of pixels at or
// below it nearest one half (the first of equals).
Found percentileLevel(const Histogram256& data)
{
    double total = 0;
    for (const std::uint64_t c : data)
        total += double(c);
    int threshold = -1;
    double nearest = 1.0;
    double partial = 0;
    for (int i = 0; i < 256; ++i) {
        partial += double(data[std::size_t(i)]);
        const double distance = std::abs(partial / total - 0.5);
        if (distance < nearest) {
            nearest = distance;
            threshold = i;
        }
    }
    if (threshold < 0)
        return std::nullopt;
    return std::uint32_t(threshold);
}

// The normalised histogram and its running sums as ImageJ's entropy methods
// make them, and the range of levels they try.
struct Normalised {
    std::array<double, 256> p{}, p1{}, p2{};
    int first = 0, last = 255;
};

Normalised normalised(const Histogram256& data)
{
    Normalised n;
    double total = 0;
    for (const std::uint64_t c : data)
        total += double(c);
    for (std::size_t i = 0; i < 256; ++i)
        n.p[i] = double(data[i]) / total;
    n.p1[0] = n.p[0];
    n.p2[0] = 1.0 - n.p1[0];
    for (std::size_t i = 1; i < 256; ++i) {
        n.p1[i] = n.p1[i - 1] + n.p[i];
        n.p2[i] = 1.0 - n.p1[i];
    }
    constexpr double Epsilon = 2.220446049250313E-16;
    for (int i = 0; i < 256; ++i)
        if (!(std::abs(n.p1[std::size_t(i)]) < Epsilon)) {
            n.first = i;
            break;
        }
    for (int i = 255; i >= n.first; --i)
        if (!(std::abs(n.p2[std::size_t(i)]) < Epsilon)) {
            n.last = i;
            break;
        }
    return n;
}

// Shannon entropy of the two classes at level t (Kapur, Sahoo and Wong), as
// ImageJ sums it, empty bins skipped as ImageJ does.
double kapurEntropy(const Histogram256& data, const Normalised& n, int t)
{
    double back = 0.0;
    for (int i = 0; i <= t; ++i)
        if (data[std::size_t(i)] != 0) {
            const double q = n.p[std::size_t(i)] / n.p1[std::size_t(t)];
            back -= q * std::log(q);
        }
    double object = 0.0;
    for (int i = t + 1; i < 256; ++i)
        if (data[std::size_t(i)] != 0) {
            const double q = n.p[std::size_t(i)] / n.p2[std::size_t(t)];
            object -= q * std::log(q);
        }
    return back + object;
}

// The same for every level at once, from running sums of p log p:
// -sum (p / P) log(p / P) = log P - sum(p log p) / P.
std::vector<double> quickKapurEntropies(const Normalised& n)
{
    std::array<double, 256> below{}, above{};
    double running = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        if (n.p[i] > 0)
            running += n.p[i] * std::log(n.p[i]);
        below[i] = running;
    }
    running = 0;
    for (std::size_t i = 256; i-- > 0;) {
        above[i] = running; // bins above i
        if (n.p[i] > 0)
            running += n.p[i] * std::log(n.p[i]);
    }
    std::vector<double> quick;
    for (int t = n.first; t <= n.last; ++t) {
        const std::size_t k = std::size_t(t);
        const double back = std::log(n.p1[k]) - below[k] / n.p1[k];
        const double object = above[k] == 0 ? 0.0 : std::log(n.p2[k]) - above[k] / n.p2[k];
        quick.push_back(back + object);
    }
    return quick;
}

// Kapur, Sahoo and Wong's maximum entropy, as ImageJ's "MaxEntropy".
Found maxEntropyLevel(const Histogram256& data)
{
    const Normalised n = normalised(data);
    const std::optional<int> t = firstBest<true>(quickKapurEntropies(n), n.first,
                                                 std::numeric_limits<double>::denorm_min(), // Java's Double.MIN_VALUE
                                                 [&](int t) { return kapurEntropy(data, n, t); });
    if (!t)
        return std::nullopt;
    return std::uint32_t(*t);
}

// Kapur, Sahoo and Wong's Renyi entropy, as ImageJ's "RenyiEntropy": the
// maximum entropy levels for alpha 1/2, 1 and 2, weighted by how far apart
// they are.
Found renyiEntropyLevel(const Histogram256& data)
{
    const Normalised n = normalised(data);
    const int tStar2Found = firstBest<true>(quickKapurEntropies(n), n.first, 0.0,
                                            [&](int t) { return kapurEntropy(data, n, t); })
                                .value_or(0);

    // Alpha 1/2 and 2, exactly as ImageJ sums them, and quickly from running
    // sums of sqrt(p) and p^2.
    auto renyiHalf = [&](int t) {
        double back = 0.0;
        for (int i = 0; i <= t; ++i)
            back += std::sqrt(n.p[std::size_t(i)] / n.p1[std::size_t(t)]);
        double object = 0.0;
        for (int i = t + 1; i < 256; ++i)
            object += std::sqrt(n.p[std::size_t(i)] / n.p2[std::size_t(t)]);
        return 2.0 * ((back * object) > 0.0 ? std::log(back * object) : 0.0);
    };
    auto renyiTwo = [&](int t) {
        const double p1 = n.p1[std::size_t(t)], p2 = n.p2[std::size_t(t)];
        double back = 0.0;
        for (int i = 0; i <= t; ++i)
            back += (n.p[std::size_t(i)] * n.p[std::size_t(i)]) / (p1 * p1);
        double object = 0.0;
        for (int i = t + 1; i < 256; ++i)
            object += (n.p[std::size_t(i)] * n.p[std::size_t(i)]) / (p2 * p2);
        return -1.0 * ((back * object) > 0.0 ? std::log(back * object) : 0.0);
    };
    std::array<double, 257> roots{}, squares{}; // sums over bins below i
    for (std::size_t i = 0; i < 256; ++i) {
        roots[i + 1] = roots[i] + std::sqrt(n.p[i]);
        squares[i + 1] = squares[i] + n.p[i] * n.p[i];
    }
    std::vector<double> quickHalf, quickTwo;
    for (int t = n.first; t <= n.last; ++t) {
        const std::size_t k = std::size_t(t);
        const double p1 = n.p1[k], p2 = n.p2[k];
        const double half = (roots[k + 1] / std::sqrt(p1)) * ((roots[256] - roots[k + 1]) / std::sqrt(p2));
        const double two = (squares[k + 1] / (p1 * p1)) * ((squares[256] - squares[k + 1]) / (p2 * p2));
        quickHalf.push_back(2.0 * (half > 0.0 ? std::log(half) : 0.0));
        quickTwo.push_back(-1.0 * (two > 0.0 ? std::log(two) : 0.0));
    }
    int tStar2 = tStar2Found;
    int tStar1 = firstBest<true>(quickHalf, n.first, 0.0, renyiHalf).value_or(0);
    int tStar3 = firstBest<true>(quickTwo, n.first, 0.0, renyiTwo).value_or(0);

    if (tStar2 < tStar1)
        std::swap(tStar1, tStar2);
    if (tStar3 < tStar2)
        std::swap(tStar2, tStar3);
    if (tStar2 < tStar1)
        std::swap(tStar1, tStar2);
    int beta1, beta2, beta3;
    if (std::abs(tStar1 - tStar2) <= 5) {
        if (std::abs(tStar2 - tStar3) <= 5) {
            beta1 = 1, beta2 = 2, beta3 = 1;
        } else {
            beta1 = 0, beta2 = 1, beta3 = 3;
        }
    } else if (std::abs(tStar2 - tStar3) <= 5) {
        beta1 = 3, beta2 = 1, beta3 = 0;
    } else {
        beta1 = 1, beta2 = 2, beta3 = 1;
    }
    const double omega = n.p1[std::size_t(tStar3)] - n.p1[std::size_t(tStar1)];
    const double level = tStar1 * (n.p1[std::size_t(tStar1)] + 0.25 * omega * beta1) + 0.25 * tStar2 * omega * beta2
                         + tStar3 * (n.p2[std::size_t(tStar3)] + 0.25 * omega * beta3);
    if (!(level >= 0 && level < 256))
        return std::nullopt;
    return std::uint32_t(level); // Java's (int): toward zero
}

// Shanbhag's fuzzy entropy at level t, as ImageJ sums it.
double shanbhagEntropy(const Histogram256& data, const Normalised& n, int t)
{
    double back = 0.0;
    double term = 0.5 / n.p1[std::size_t(t)];
    for (int i = 1; i <= t; ++i)
        if (data[std::size_t(i)] != 0)
            back -= n.p[std::size_t(i)] * std::log(1.0 - term * n.p1[std::size_t(i - 1)]);
    back *= term;
    double object = 0.0;
    term = 0.5 / n.p2[std::size_t(t)];
    for (int i = t + 1; i < 256; ++i)
        if (data[std::size_t(i)] != 0)
            object -= n.p[std::size_t(i)] * std::log(1.0 - term * n.p2[std::size_t(i)]);
    object *= term;
    return std::abs(back - object);
}

// Shanbhag's fuzzy entropy, as ImageJ's "Shanbhag": the level where the two
// classes' fuzzy entropies are nearest. Quick scores expand each logarithm,
// whose argument is 1 - x with x <= 1/2, as -sum x^k / k, so that the sums
// over pixels become running sums of p P^k. Levels with under 1e-4 of the
// pixels on a side, where the powers would underflow, are scored exactly.
Found shanbhagLevel(const Histogram256& data)
{
    const Normalised n = normalised(data);
    constexpr int Terms = 40; // 2^-41 / 41: far below the slack
    const std::size_t levels = std::size_t(n.last - n.first + 1);
    std::vector<double> back(levels, 0.0), object(levels, 0.0), backPower(levels, 1.0), objectPower(levels, 1.0);
    std::array<double, 256> p1Power, p2Power;
    p1Power.fill(1.0);
    p2Power.fill(1.0);
    for (int power = 1; power <= Terms; ++power) {
        for (std::size_t i = 0; i < 256; ++i) {
            p1Power[i] *= n.p1[i];
            p2Power[i] *= n.p2[i];
        }
        // Running sums of p_i P1[i - 1]^power over 1..t and of p_i P2[i]^power over t+1..255.
        std::array<double, 257> below{}, above{};
        for (std::size_t i = 1; i < 256; ++i)
            below[i + 1] = below[i] + (data[i] != 0 ? n.p[i] * p1Power[i - 1] : 0.0);
        for (std::size_t i = 256; i-- > 1;)
            above[i - 1] = above[i] + (data[i] != 0 ? n.p[i] * p2Power[i] : 0.0);
        for (std::size_t k = 0; k < levels; ++k) {
            const std::size_t t = std::size_t(n.first) + k;
            backPower[k] *= 0.5 / n.p1[t];
            objectPower[k] *= 0.5 / n.p2[t];
            back[k] += backPower[k] * below[t + 1] / power;
            object[k] += objectPower[k] * above[t] / power;
        }
    }
    std::vector<double> quick(levels);
    for (std::size_t k = 0; k < levels; ++k) {
        const std::size_t t = std::size_t(n.first) + k;
        if (!(n.p1[t] >= 1e-4 && n.p2[t] >= 1e-4)) {
            quick[k] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        quick[k] = std::abs(back[k] * (0.5 / n.p1[t]) - object[k] * (0.5 / n.p2[t]));
    }
    const std::optional<int> t = firstBest<false>(quick, n.first, std::numeric_limits<double>::max(),
                                                  [&](int t) { return shanbhagEntropy(data, n, t); });
    if (!t)
        return std::nullopt;
    return std::uint32_t(*t);
}

// Kittler and Illingworth's minimum error, iterated as ImageJ's "MinError"
// (Niemisto's version) from the mean. ImageJ stops when the level repeats;
// a level that cycles, leaves the histogram or cannot be computed is none.
// ImageJ 1.53 forms the products v * count and v * v * count in 32-bit
// integers, which wrap once a bin holds over 2^31 / v^2 pixels (33,000 at
// 255): on such pictures its level goes astray (or out of range). These sums
// are exact, so there this level is Kittler and Illingworth's, not ImageJ's.
Found minErrorLevel(const Histogram256& data)
{
    // A, B and C of ImageJ: running counts, sums and sums of squares.
    std::array<double, 256> a{}, b{}, c{};
    double sa = 0, sb = 0, sc = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        const double v = double(i), k = double(data[i]);
        sa += k;
        sb += v * k;
        sc += v * v * k;
        a[i] = sa, b[i] = sb, c[i] = sc;
    }
    const double total = a[255];
    int threshold = int(std::floor(b[255] / a[255]));
    int previous = -2;
    for (int step = 0; threshold != previous; ++step) {
        if (threshold < 0 || threshold > 255 || step > 1000)
            return std::nullopt;
        const std::size_t t = std::size_t(threshold);
        const double mu = b[t] / a[t];
        const double nu = (b[255] - b[t]) / (total - a[t]);
        const double p = a[t] / total;
        const double q = (total - a[t]) / total;
        const double sigma2 = c[t] / a[t] - (mu * mu);
        const double tau2 = (c[255] - c[t]) / (total - a[t]) - (nu * nu);
        const double w0 = 1.0 / sigma2 - 1.0 / tau2;
        const double w1 = mu / sigma2 - nu / tau2;
        const double w2 = (mu * mu) / sigma2 - (nu * nu) / tau2 + std::log10((sigma2 * (q * q)) / (tau2 * (p * p)));
        const double sqterm = (w1 * w1) - w0 * w2;
        if (sqterm < 0) // the next level would be imaginary: keep this one
            break;
        previous = threshold;
        const double next = (w1 + std::sqrt(sqterm)) / w0;
        if (std::isnan(next))
            threshold = previous;
        else if (!(next > -1 && next < 256))
            return std::nullopt;
        else
            threshold = int(std::floor(next));
    }
    if (threshold < 0 || threshold > 255)
        return std::nullopt;
    return std::uint32_t(threshold);
}

Found imageJLevel(ThresholdMethod method, const Histogram256& data)
{
    switch (method) {
    case ThresholdMethod::Huang: return huangLevel(data);
    case ThresholdMethod::Intermodes: return intermodesLevel(data);
    case ThresholdMethod::Moments: return momentsLevel(data);
    case ThresholdMethod::Percentile: return percentileLevel(data);
    case ThresholdMethod::MaxEntropy: return maxEntropyLevel(data);
    case ThresholdMethod::RenyiEntropy: return renyiEntropyLevel(data);
    case ThresholdMethod::Shanbhag: return shanbhagLevel(data);
    case ThresholdMethod::MinError: return minErrorLevel(data);
    default: return std::nullopt;
    }
}

bool fromImageJ(ThresholdMethod method)
{
    switch (method) {
    case ThresholdMethod::Otsu:
    case ThresholdMethod::Li:
    case ThresholdMethod::Triangle:
    case ThresholdMethod::IsoData:
    case ThresholdMethod::Mean:
    case ThresholdMethod::Minimum:
    case ThresholdMethod::Yen: return false;
    default: return true;
    }
}

// The method on at most 256 bins, of which `first` and `last` are the lowest
// and highest holding pixels (first < last).
Found levelOnBins(ThresholdMethod method, std::span<const std::uint64_t> bins, std::size_t first, std::size_t last)
{
    if (fromImageJ(method)) {
        Histogram256 data{};
        std::copy(bins.begin(), bins.end(), data.begin());
        const Found level = imageJLevel(method, data);
        // ImageJ selects from level + 1 up but never from above 255: a level
        // of 255 selects the 255s.
        if (level && *level > 254)
            return 254;
        return level;
    }
    const Found level = skimageLevel(method, bins.subspan(first, last - first + 1), std::uint32_t(first));
    if (!level)
        return std::nullopt;
    return std::uint32_t(first + *level);
}

} // namespace

const char* thresholdMethodName(ThresholdMethod method)
{
    if (method == ThresholdMethod::Auto)
        return "auto";
    const std::size_t i = std::size_t(method);
    return i < Names.size() ? Names[i] : "";
}

std::optional<ThresholdMethod> thresholdMethodNamed(std::string_view name)
{
    if (name == "auto")
        return ThresholdMethod::Auto;
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (name == Names[i])
            return Every[i];
    return std::nullopt;
}

std::span<const ThresholdMethod> thresholdMethods() { return Every; }

std::uint32_t methodLevel(ThresholdMethod method, const std::vector<std::uint64_t>& histogram)
{
    if (method == ThresholdMethod::Otsu || method == ThresholdMethod::Auto)
        return otsuLevel(histogram);
    std::size_t first = 0;
    while (first < histogram.size() && histogram[first] == 0)
        ++first;
    if (first == histogram.size())
        return 0;
    std::size_t last = histogram.size() - 1;
    while (histogram[last] == 0)
        --last;
    if (first == last)
        return std::uint32_t(first);

    // Two values: the lower, as Otsu's level. The methods split them there
    // or at another level between them, which selects the same pixels, or,
    // like ImageJ's MaxEntropy, find no split at all.
    std::size_t second = first + 1;
    while (histogram[second] == 0)
        ++second;
    if (second == last)
        return std::uint32_t(first);

    std::optional<std::uint32_t> level;
    if (histogram.size() <= 256) {
        level = levelOnBins(method, histogram, first, last);
    } else {
        // ImageJ's 16-bit route: the values first..last scaled to 0..255 by
        // ImageJ's 8-bit conversion (rounded to nearest), the method on those
        // 256 bins, and the level's upper edge scaled back as ImageJ does:
        // it selects the values from round(first + (bin + 1) / 255 * range) up.
        const double range = double(last - first);
        const double scale = 256.0 / (range + 1);
        std::vector<std::uint64_t> bins(256, 0);
        for (std::size_t v = first; v <= last; ++v)
            if (histogram[v] != 0)
                bins[std::min<std::size_t>(255, std::size_t(double(v - first) * scale + 0.5))] += histogram[v];
        std::size_t low = 0, high = 255;
        while (bins[low] == 0)
            ++low;
        while (bins[high] == 0)
            --high;
        if (const std::optional<std::uint32_t> bin = levelOnBins(method, bins, low, high)) {
            const double lower = double(first) + (double(*bin + 1) / 255.0) * range;
            const double selected = std::floor(lower + 0.5); // Java's Math.round
            level = std::uint32_t(std::clamp(selected - 1, double(first), double(last)));
        }
    }
    if (!level)
        return otsuLevel(histogram);
    return std::min<std::uint32_t>(*level, std::uint32_t(histogram.size() - 1));
}

} // namespace isletrix
