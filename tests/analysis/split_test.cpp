// The proposed cuts against pictures of known touching discs, and the
// distance map against a brute-force search.

#include "analysis/count/cell_count.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/split/count_split.h"
#include "analysis/split/distance_map.h"
#include "analysis/split/neck_check.h"
#include "analysis/split/notch_cuts.h"
#include "analysis/split/split_proposals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <random>
#include <set>

using namespace isletrix;

namespace {

TEST(DistanceMap, EqualsTheNearestOutsidePixelFoundByBruteForce)
{
    std::mt19937 random(4);
    for (const auto& [w, h, share] : {std::tuple{1, 1, 1.0}, {7, 1, 0.9}, {1, 9, 0.9}, {23, 17, 0.7}, {40, 31, 0.97},
                                     {16, 16, 1.0}, {30, 20, 0.0}}) {
        std::bernoulli_distribution isInside(share);
        std::vector<std::uint8_t> inside(std::size_t(w * h));
        for (auto& v : inside)
            v = isInside(random);
        const auto got = squaredDistanceMap(inside, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Beyond the edges counts as outside.
                long long best = std::min({(x + 1LL) * (x + 1), (w - x) * (w - x + 0LL), (y + 1LL) * (y + 1),
                                           (h - y) * (h - y + 0LL)});
                if (!inside[std::size_t(y * w + x)])
                    best = 0;
                for (int v = 0; v < h; ++v)
                    for (int u = 0; u < w; ++u)
                        if (!inside[std::size_t(v * w + u)])
                            best = std::min(best, (u - x) * (u - x + 0LL) + (v - y) * (v - y + 0LL));
                ASSERT_EQ(got[std::size_t(y * w + x)], std::uint32_t(best)) << w << "x" << h << " at " << x << "," << y;
            }
    }
}

// Big enough for two threads: against the separable definition, each
// pixel's best over every column of (dx^2 + its column distance^2).
TEST(DistanceMap, TwoThreadsGiveTheSameDistances)
{
    const int w = 420, h = 400;
    std::mt19937 random(8);
    std::vector<std::uint8_t> inside(std::size_t(w * h), 1);
    std::uniform_int_distribution<int> at(0, w * h - 1);
    for (int i = 0; i < 300; ++i)
        inside[std::size_t(at(random))] = 0;
    std::vector<long long> column(inside.size());
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            long long best = std::min(y + 1, h - y);
            for (int v = 0; v < h; ++v)
                if (!inside[std::size_t(v * w + x)])
                    best = std::min<long long>(best, std::abs(v - y));
            column[std::size_t(y * w + x)] = best * best;
        }
    const auto got = squaredDistanceMap(inside, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            long long best = std::min<long long>((x + 1LL) * (x + 1), (w - x + 0LL) * (w - x));
            for (int u = 0; u < w; ++u)
                best = std::min(best, (u - x) * (u - x + 0LL) + column[std::size_t(y * w + u)]);
            ASSERT_EQ(got[std::size_t(y * w + x)], std::uint32_t(best)) << x << "," << y;
        }
}

struct Disc {
    double x, y, r;
};

// Discs on black, framed as the count frames its pictures.
Picture discs(int w, int h, const std::vector<Disc>& list)
{
    Picture p(w, h, Black);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (const Disc& d : list)
                if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= d.r * d.r)
                    p.setPixel(x, y, White);
    frameWorkPicture(p, w, h);
    return p;
}

// Centres of two discs whose overlap's chord is `neck` wide.
double apart(double r1, double r2, double neck)
{
    return std::sqrt(r1 * r1 - neck * neck / 4) + std::sqrt(r2 * r2 - neck * neck / 4);
}

Picture applied(Picture work, const std::vector<SplitProposal>& cuts)
{
    for (const SplitProposal& cut : cuts)
        for (const Point p : cut.pixels)
            work.setPixel(p.X, p.Y, Black);
    return work;
}

struct Cluster {
    const char* name;
    std::vector<Disc> discs;
};

std::vector<Cluster> clusters()
{
    std::vector<Cluster> all;
    all.push_back({"pair", {{40, 40, 15}, {40 + apart(15, 15, 8), 40, 15}}});
    all.push_back({"unequal pair, thin neck", {{40, 40, 20}, {40 + apart(20, 9, 2), 40, 9}}});
    all.push_back({"unequal pair, wide neck", {{40, 40, 18}, {40 + apart(18, 10, 9), 40, 10}}});
    std::vector<Disc> chain;
    double x = 20;
    for (int i = 0; i < 5; ++i) {
        const double r = 9 + (i % 3) * 4;
        if (!chain.empty())
            x += apart(chain.back().r, r, 0.6 * std::min(chain.back().r, r)) - chain.back().r - r;
        x += i == 0 ? 0 : chain.back().r + r;
        chain.push_back({x, 45.0 + (i % 2) * 6, r});
    }
    all.push_back({"chain of five", chain});
    // Three to seven discs around a middle one.
    for (int around = 2; around <= 6; ++around) {
        std::vector<Disc> flower{{60, 60, 16}};
        for (int i = 0; i < around; ++i) {
            const double angle = 2 * M_PI * i / around;
            const double r = 10 + i % 2 * 2;
            const double d = apart(16, r, 0.7 * r);
            flower.push_back({60 + d * std::cos(angle), 60 + d * std::sin(angle), r});
        }
        all.push_back({around == 2 ? "three" : around == 3 ? "four" : around == 4 ? "five" : around == 5 ? "six" : "seven",
                       flower});
    }
    // Overlapping by a share of the smaller radius (r1 + r2 - distance), as
    // far as 45 %: the neck is then most of the smaller disc's width, and a
    // small disc sits in the distance field of a big one.
    const auto overlapping = [](Disc a, double r, double share, double angle) {
        const double d = a.r + r - share * std::min(a.r, r);
        return Disc{a.x + d * std::cos(angle), a.y + d * std::sin(angle), r};
    };
    all.push_back({"small deep in a big one", {{55, 60, 22}, overlapping({55, 60, 22}, 8, 0.45, 0)}});
    all.push_back({"equal pair, 45 %", {{45, 60, 15}, overlapping({45, 60, 15}, 15, 0.45, 0.3)}});
    const Disc big{60, 60, 20};
    const Disc second = overlapping(big, 14, 0.4, 0);
    all.push_back({"three overlapping each other", {big, second, overlapping(big, 12, 0.35, 1.2)}});
    all.push_back({"small between two", {big, overlapping(big, 16, 0.2, 2.6), overlapping(big, 9, 0.4, 1.3)}});
    return all;
}

// Where a picture lies changes no cut: a part of a larger picture (a tile)
// is cut as the whole is. Textured blobs give many brightness peaks a few
// pixels apart, which the seed spacing thins out.
TEST(SplitProposals, ThePictureShiftedGivesTheSameCutsShifted)
{
    const int width = 160, height = 120;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> light(std::size_t(width) * height, 0);
    std::vector<std::uint8_t> cell(light.size(), 0);
    for (int i = 0; i < 60; ++i) {
        const double cx = 8 + unit(random) * (width - 16), cy = 8 + unit(random) * (height - 16);
        const double r = 4 + 5 * unit(random);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (const double d = std::hypot(x - cx, y - cy); d < r) {
                    cell[std::size_t(y) * width + std::size_t(x)] = 1;
                    light[std::size_t(y) * width + std::size_t(x)] += 1 - d / r;
                }
    }
    for (double& v : light)
        v += 0.3 * unit(random);
    using Cuts = std::set<std::pair<int, int>>;
    const auto cutsShiftedBy = [&](int dx, int dy, double spacing, bool onBrightness) {
        Picture work(width + dx + 2, height + dy + 2, Black);
        IntensityPlane brightness;
        brightness.width = work.width();
        brightness.height = work.height();
        brightness.bits = 16;
        brightness.values.assign(work.area(), 0);
        for (int y = 1; y + 1 < height; ++y)
            for (int x = 1; x + 1 < width; ++x) {
                const std::size_t i = std::size_t(y) * width + std::size_t(x);
                if (cell[i])
                    work.setPixel(x + dx, y + dy, White);
                brightness.values[std::size_t(y + dy) * std::size_t(work.width()) + std::size_t(x + dx)] =
                    std::uint16_t(light[i] * 20000);
            }
        SplitRules rules = onBrightness ? intensityRules(splitRules(3)) : splitRules(3);
        rules.seedSpacing = spacing;
        Cuts cuts;
        for (const SplitProposal& cut : SplitAnalysis(work).proposals(rules, onBrightness ? &brightness : nullptr))
            for (const Point p : cut.pixels)
                cuts.insert({p.X - dx, p.Y - dy});
        return cuts;
    };
    for (const bool onBrightness : {true, false})
        for (int diameter = 8; diameter <= 30; diameter += 2) {
            const double spacing = 0.4 * diameter;
            const Cuts unshifted = cutsShiftedBy(0, 0, spacing, onBrightness);
            for (int shift = 1; shift < 12; ++shift)
                EXPECT_EQ(cutsShiftedBy(shift * 7 % 31, shift * 5 % 37, spacing, onBrightness), unshifted)
                    << "spacing " << spacing << (onBrightness ? " on brightness" : " on shape");
        }
}

TEST(SplitProposals, TouchingDiscsComeApartIntoAsManyCells)
{
    for (const Cluster& c : clusters()) {
        SCOPED_TRACE(c.name);
        const Picture work = discs(140, 120, c.discs);
        ASSERT_EQ(countCellsOnly(work), 1) << "the discs must touch";
        const std::vector<SplitProposal> cuts = proposeSplits(work, defaultSmallestCell(work));
        EXPECT_EQ(countCellsOnly(applied(work, cuts)), std::int64_t(c.discs.size()));
    }
}

// Every proposal lies on white pixels of one region, and in a chain (where no
// third disc joins two neighbours) each cut alone separates one more cell.
TEST(SplitProposals, EachCutSeparatesAndStaysInItsRegion)
{
    for (const Cluster& c : clusters()) {
        SCOPED_TRACE(c.name);
        Picture work = discs(140, 120, c.discs);
        // A lone disc elsewhere, which no cut may touch.
        for (int y = 100; y < 110; ++y)
            for (int x = 120; x < 130; ++x)
                work.setPixel(x, y, White);
        std::vector<std::uint32_t> labels;
        labelCells(work, labels);
        const std::vector<SplitProposal> cuts = proposeSplits(work, defaultSmallestCell(work));
        for (const SplitProposal& cut : cuts) {
            ASSERT_FALSE(cut.pixels.empty());
            const std::uint32_t region = labels[std::size_t(cut.pixels[0].Y * work.width() + cut.pixels[0].X)];
            for (const Point p : cut.pixels) {
                ASSERT_EQ(work.pixel(p.X, p.Y), White);
                ASSERT_EQ(labels[std::size_t(p.Y * work.width() + p.X)], region);
            }
            if (std::string(c.name).find("pair") != std::string::npos || std::string(c.name) == "chain of five") {
                EXPECT_EQ(countCellsOnly(applied(work, {cut})), countCellsOnly(work) + 1);
            }
        }
    }
}

// One cell, however ragged or long, is not cut at the default setting.
TEST(SplitProposals, ASingleIrregularCellStaysWhole)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> bump(-3, 3);
    struct Shape {
        const char* name;
        std::function<bool(double, double)> inside;
    };
    std::vector<double> wobble(24);
    for (double& v : wobble)
        v = bump(random);
    const Shape shapes[] = {
        {"ragged disc",
         [&](double x, double y) {
             const double angle = std::atan2(y, x) + M_PI;
             const double r = 30 + wobble[std::size_t(angle / (2 * M_PI) * 24) % 24];
             return x * x + y * y <= r * r;
         }},
        {"ellipse 3:1", [](double x, double y) { return x * x / (45.0 * 45) + y * y / (15.0 * 15) <= 1; }},
        {"kidney", [](double x, double y) {
             return x * x + y * y <= 35 * 35 && (x - 30) * (x - 30) + y * y > 14 * 14;
         }},
        {"ellipse 2:1, turned", [](double x, double y) {
             const double u = 0.8 * x + 0.6 * y, v = -0.6 * x + 0.8 * y;
             return u * u / (40.0 * 40) + v * v / (20.0 * 20) <= 1;
         }},
        {"small ellipse 3:1", [](double x, double y) { return x * x / (18.0 * 18) + y * y / (6.0 * 6) <= 1; }},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        Picture work(120, 100, Black);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 120; ++x)
                if (s.inside(x - 60.0, y - 50.0))
                    work.setPixel(x, y, White);
        frameWorkPicture(work, 120, 100);
        ASSERT_EQ(countCellsOnly(work), 1);
        EXPECT_TRUE(proposeSplits(work, defaultSmallestCell(work)).empty());
    }
}

// Specks, however many, do not make the default smallest cell a speck: on a
// raw mask that cut every nucleus into pieces.
TEST(SplitProposals, TheDefaultSmallestCellComesFromTheCellsNotTheSpecks)
{
    Picture work = discs(300, 200, {{60, 60, 15}, {140, 60, 16}, {220, 130, 14}});
    int specks = 0;
    for (int y = 5; y < 195; y += 8)
        for (int x = 5; x < 295; x += 8)
            if (work.pixel(x, y) == Black && work.pixel(x - 1, y) == Black && work.pixel(x + 1, y) == Black) {
                work.setPixel(x, y, White);
                ++specks;
            }
    ASSERT_GT(specks, 500); // many more specks than cells, a third of the white
    EXPECT_NEAR(defaultSmallestCell(work), 0.6 * 15, 1.5);
    EXPECT_EQ(defaultSmallestCell(Picture(40, 30, Black)), 4);
    // One-pixel regions only: still a few pixels, never less.
    Picture dust(40, 30, Black);
    for (int x = 2; x < 38; x += 3)
        dust.setPixel(x, 10, White);
    EXPECT_EQ(defaultSmallestCell(dust), 4);
}

// Where two nuclei overlap so much that their union has no neck (one peak
// of the distance map), their brightness still has two peaks.
TEST(SplitProposals, IntensitySeedsFindOverlapsWithoutANeck)
{
    const int w = 120, h = 100;
    const std::vector<Disc> blobs{{50, 50, 14}, {70, 50, 14}};
    IntensityPlane brightness{w, h, 16, std::vector<std::uint16_t>(std::size_t(w * h), 0)};
    Picture work(w, h, Black);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double value = 0;
            for (const Disc& b : blobs)
                value += std::exp(-((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (2 * 8.0 * 8.0));
            brightness.values[std::size_t(y * w + x)] = std::uint16_t(value * 30000);
            // The mask: everything brighter than a third of one blob's peak,
            // a convex oval.
            if (value > 0.33)
                work.setPixel(x, y, White);
        }
    frameWorkPicture(work, w, h);
    ASSERT_EQ(countCellsOnly(work), 1);
    const SplitAnalysis analysis(work);
    EXPECT_TRUE(analysis.proposals(splitRules(10)).empty()) << "a convex oval has no neck";
    const std::vector<SplitProposal> cuts = analysis.proposals(intensityRules(splitRules(10, 5)), &brightness);
    EXPECT_EQ(countCellsOnly(applied(work, cuts)), 2);
    // The cut runs between the two peaks.
    ASSERT_EQ(cuts.size(), 1u);
    for (const Point p : cuts[0].pixels)
        EXPECT_NEAR(p.X, 60, 1.5);
    IntensityPlane wrong = brightness;
    wrong.width = 60;
    EXPECT_THROW(analysis.proposals(intensityRules(splitRules(10)), &wrong), std::invalid_argument);
}

TEST(SplitPlan, IntensityNeedsTheRecipeAndShapeIsTheDefault)
{
    const Picture work = discs(140, 120, clusters()[0].discs);
    const PlannedSplit planned = planSplit(work, {}, std::nullopt, nullptr);
    EXPECT_EQ(planned.smallestCell, defaultSmallestCell(work));
    EXPECT_EQ(planned.proposals.size(), proposeSplits(work, planned.smallestCell).size());
    EXPECT_THROW(planSplit(work, {SplitSeeds::Intensity, std::nullopt}, std::nullopt, nullptr), std::invalid_argument);
    EXPECT_EQ(splitSeedsNamed("intensity"), SplitSeeds::Intensity);
    EXPECT_EQ(splitSeedsNamed("shape"), SplitSeeds::Shape);
    EXPECT_FALSE(splitSeedsNamed("Shape"));
}

// A notch is measured on the border itself: a straight border gives a half
// at any radius, the notch where two discs overlap clearly more, and a
// rounded end less.
TEST(NeckCheck, NotchShareIsAHalfOnAStraightBorder)
{
    Picture half(60, 60, Black);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 30; ++x)
            half.setPixel(x, y, White);
    Picture slanted(60, 60, Black);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if (x + y < 60)
                slanted.setPixel(x, y, White);
    const Picture pair = discs(140, 120, {{50, 60, 20}, {50 + apart(20, 20, 16), 60, 20}});
    struct Case {
        const char* name;
        const Picture* picture;
        Point end;
        double least, most;
    };
    const double notchX = 50 + apart(20, 20, 16) / 2;
    const Case cases[] = {
        {"upright border", &half, {29, 30}, 0.45, 0.55},
        {"slanted border", &slanted, {29, 30}, 0.43, 0.57},
        {"notch of two discs", &pair, {int(notchX), 60 - 8}, 0.62, 1},
        {"round end of a disc", &pair, {30, 60}, 0, 0.45},
    };
    for (const Case& c : cases)
        for (const double radius : {3.0, 6.0, 10.0}) {
            SCOPED_TRACE(std::string(c.name) + " at radius " + std::to_string(radius));
            std::vector<std::uint8_t> inside(c.picture->area());
            for (std::size_t i = 0; i < inside.size(); ++i)
                inside[i] = c.picture->data()[i] == White;
            const auto distance = squaredDistanceMap(inside, c.picture->width(), c.picture->height());
            const WhiteMask mask{distance.data(), c.picture->width(), c.picture->height()};
            ASSERT_TRUE(mask.white(c.end.X, c.end.Y));
            const std::uint32_t at = std::uint32_t(c.end.Y * c.picture->width() + c.end.X);
            const CutShape shape = cutShape({at}, mask, radius);
            EXPECT_GE(shape.leastNotch, c.least);
            EXPECT_LE(shape.leastNotch, c.most);
            EXPECT_EQ(shape.length, 1);
        }
}

TEST(NotchCuts, WhiteSumsCountTheSquareAsABruteForceCount)
{
    const int w = 37, h = 23;
    std::mt19937 random(6);
    std::bernoulli_distribution isWhite(0.6);
    std::vector<std::uint32_t> distance(std::size_t(w * h));
    for (auto& d : distance)
        d = isWhite(random) ? 1 : 0;
    const WhiteMask mask{distance.data(), w, h};
    const WhiteSums sums(mask);
    for (const auto& [x, y, half] : {std::tuple{0, 0, 3}, {36, 22, 3}, {18, 11, 5}, {2, 20, 12}, {18, 11, 30}}) {
        int white = 0, all = 0;
        for (int v = y - half; v <= y + half; ++v)
            for (int u = x - half; u <= x + half; ++u) {
                ++all;
                white += mask.white(u, v);
            }
        EXPECT_EQ(sums.around(x, y, half), std::make_pair(white, all)) << x << "," << y << " half " << half;
    }
}

// A straight cut from notch to notch: two overlapping discs come apart
// along the line where their borders cross; a single cell, however long or
// bitten, has no two notches a neck apart.
TEST(NotchCuts, CutTwoOverlappingDiscsAndNoSingleCell)
{
    struct Case {
        const char* name;
        Picture picture;
        std::int64_t pieces;
    };
    Picture ellipse(120, 100, Black), kidney(120, 100, Black);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x) {
            const double u = x - 60.0, v = y - 50.0;
            if (u * u / (45.0 * 45) + v * v / (15.0 * 15) <= 1)
                ellipse.setPixel(x, y, White);
            if (u * u + v * v <= 35 * 35 && (u - 30) * (u - 30) + v * v > 14 * 14)
                kidney.setPixel(x, y, White);
        }
    frameWorkPicture(ellipse, 120, 100);
    frameWorkPicture(kidney, 120, 100);
    Case cases[] = {
        {"two discs", discs(120, 100, {{45, 50, 18}, {45 + 18 + 12 - 0.4 * 12, 52, 12}}), 2},
        {"ellipse 3:1", ellipse, 1},
        {"kidney", kidney, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = c.picture.width(), h = c.picture.height();
        std::vector<std::uint8_t> inside(c.picture.area());
        for (std::size_t i = 0; i < inside.size(); ++i)
            inside[i] = c.picture.data()[i] == White;
        const auto distance = squaredDistanceMap(inside, w, h);
        std::vector<std::uint8_t> links(inside.size(), 0), marks(inside.size(), 0);
        std::vector<std::uint32_t> piece;
        for (int y = 1; y + 1 < h; ++y)
            for (int x = 1; x + 1 < w; ++x) {
                const std::size_t i = std::size_t(y * w + x);
                if (!inside[i])
                    continue;
                piece.push_back(std::uint32_t(i));
                links[i] = std::uint8_t(inside[i - 1] | inside[i + 1] << 1 | inside[i - std::size_t(w)] << 2
                                        | inside[i + std::size_t(w)] << 3);
            }
        const WhiteMask mask{distance.data(), w, h};
        const WhiteSums sums(mask);
        NeckRules rules;
        rules.smallestRadius = 5;
        const auto cuts = notchCuts(piece, PieceView{mask, sums, links.data(), marks.data(), 0x80}, rules, 0.5, 0);
        Picture cut = c.picture;
        for (const auto& line : cuts)
            for (const std::uint32_t p : line)
                cut.setPixel(int(p % std::uint32_t(w)), int(p / std::uint32_t(w)), Black);
        EXPECT_EQ(countCellsOnly(cut), c.pieces);
        // The scratch is left as it was found, but for the cut marks.
        for (std::size_t i = 0; i < marks.size(); ++i)
            ASSERT_EQ(marks[i] & 0x7, 0);
    }
}

// Crowded clusters of discs overlapping by up to 45 % of the smaller
// radius: a cut is a line, never a cell. (A seed lying on a cut once left
// its whole basin apart from every seed, and the basin went into the cut.)
TEST(SplitProposals, NoCutSwallowsACell)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int picture = 0; picture < 12; ++picture) {
        std::vector<Disc> placed;
        for (int tries = 0; tries < 400 && placed.size() < 40; ++tries) {
            const double r = 8 + 14 * unit(random);
            Disc next{r + 3 + (394 - 2 * r) * unit(random), r + 3 + (294 - 2 * r) * unit(random), r};
            if (!placed.empty() && unit(random) < 0.8) {
                // Overlapping one placed before.
                const Disc& on = placed[std::size_t(unit(random) * double(placed.size()))];
                const double d = on.r + r - (0.1 + 0.35 * unit(random)) * std::min(on.r, r);
                const double angle = 2 * M_PI * unit(random);
                next = {on.x + d * std::cos(angle), on.y + d * std::sin(angle), r};
            }
            const bool fits = next.x > r + 2 && next.y > r + 2 && next.x < 397 - r && next.y < 297 - r
                && std::none_of(placed.begin(), placed.end(), [&](const Disc& o) {
                       return std::hypot(o.x - next.x, o.y - next.y) < 0.8 * std::max(o.r, r);
                   });
            if (fits)
                placed.push_back(next);
        }
        const Picture work = discs(400, 300, placed);
        const double smallest = defaultSmallestCell(work);
        for (const SplitProposal& cut : proposeSplits(work, smallest)) {
            int left = 400, right = 0, top = 300, bottom = 0;
            for (const Point p : cut.pixels) {
                left = std::min(left, p.X);
                right = std::max(right, p.X);
                top = std::min(top, p.Y);
                bottom = std::max(bottom, p.Y);
            }
            // A line and the few pockets it may close in.
            const double most = 2.0 * (right - left + bottom - top + 2) + M_PI * smallest * smallest / 4;
            ASSERT_LE(double(cut.pixels.size()), most)
                << "picture " << picture << ": a cut at " << left << "," << top << " to " << right << "," << bottom;
        }
    }
}

TEST(SplitProposals, ASmallerSmallestCellSplitsMoreEagerly)
{
    // Two discs joined by a neck as wide as 80 % of the smaller one: one
    // cell for a large smallest cell, two for a small one.
    const Picture work = discs(140, 120, {{50, 50, 20}, {50 + apart(20, 12, 19), 50, 12}});
    EXPECT_TRUE(proposeSplits(work, 40).empty());
    EXPECT_EQ(proposeSplits(work, 4).size(), 1u);
    EXPECT_TRUE(proposeSplits(Picture(30, 30, Black), 5).empty());
}

} // namespace
