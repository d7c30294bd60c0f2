#pragma once

#include "analysis/count/huge_pages.h"
#include "analysis/count/scan_ranks.h"
#include "analysis/measure/cell_record.h"
#include "analysis/measure/intensity_plane.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace isletrix {

// Cells held outside a table, visited in number order: those of a count
// made in tiles.
class CellList {
public:
    virtual ~CellList() = default;
    virtual std::int64_t size() const = 0;
    virtual bool hasIntensity() const = 0;
    virtual void forEach(const std::function<void(const CellRecord&)>& visit) const = 0;
};

// The measurements of every cell of one count, in number order. Cells of a
// single pixel, which busy pictures hold by the million, are kept as bits
// and made into records only when read.
class CellTable {
public:
    CellTable() = default;
    // A table of explicit records, sorted by number from 1 without gaps.
    CellTable(int width, int height, std::vector<CellRecord> records,
              std::shared_ptr<const IntensityPlane> intensity = {});

    // A table of the cells of the list.
    CellTable(int width, int height, std::shared_ptr<const CellList> cells);

    int width() const { return width_; }
    int height() const { return height_; }
    std::int64_t size() const { return cells_; }
    bool empty() const { return cells_ == 0; }
    bool hasIntensity() const { return intensity_ != nullptr || (list_ && list_->hasIntensity()); }

    // Calls visit for every cell in number order.
    void forEach(const std::function<void(const CellRecord&)>& visit) const;

    // Every record, in number order.
    std::vector<CellRecord> records() const;

    // What the fast count gathers: the sums of each cell larger than a pixel
    // (with their order by number), the lone pixels as bits and every
    // cell's first pixel ranked in scan order.
    // Left uninitialised when made: the measuring writes every field.
    struct CellSums {
        std::uint64_t sumX;
        std::uint64_t sumY;
        std::uint64_t perimeter;
        std::uint32_t area; // a picture holds under 2^32 pixels
        int xMin;
        int yMin;
        int xMax;
        int yMax;
        int firstY;
    };
    struct IntensitySums {
        std::uint64_t sum;
        std::uint32_t min;
        std::uint32_t max;
    };
    struct Compact {
        BigVector<CellSums> joined;
        BigVector<IntensitySums> joinedIntensity; // empty without intensities
        // The larger cells' indices in `joined`, in number order.
        BigVector<std::uint32_t> joinedOrder;
        BigVector<std::uint64_t> lone;              // row-major, wordsPerRow words a row
        std::size_t wordsPerRow = 0;
        ScanRanks firsts;
    };
    CellTable(int width, int height, Compact compact, std::shared_ptr<const IntensityPlane> intensity);

private:
    CellRecord loneRecord(std::int64_t number, int x, int y) const;
    CellRecord joinedRecord(std::int64_t number, std::size_t index) const;
    void forEachCompact(const std::function<void(const CellRecord&)>& visit) const;

    int width_ = 0;
    int height_ = 0;
    std::int64_t cells_ = 0;
    std::vector<CellRecord> records_; // explicit tables
    Compact compact_;                 // tables of the fast count
    bool isCompact_ = false;
    std::shared_ptr<const IntensityPlane> intensity_;
    std::shared_ptr<const CellList> list_;
};

// A cell's record from what its pixels sum to: the centroid their mean,
// touching the frame of the width x height picture from its box. Intensities
// are left at zero.
struct CellSumsOf {
    std::uint64_t area, sumX, sumY, perimeter;
    int xMin, yMin, xMax, yMax, firstY;
};
CellRecord recordOfSums(std::int64_t number, const CellSumsOf& sums, int width, int height);

// The summary of the kept cells.
struct CellSummary {
    std::int64_t count = 0;
    std::int64_t leftOut = 0;
    std::int64_t totalArea = 0;
    double meanArea = 0;
    double medianArea = 0;   // the mean of the two middle areas for an even count
    double areaFraction = 0; // total area over the pixels inside the frame
};

CellSummary summarize(const CellTable& table, const CellFilter& filter = {});

// How many cells of the table the filter keeps.
std::int64_t keptCells(const CellTable& table, const CellFilter& filter);

} // namespace isletrix
