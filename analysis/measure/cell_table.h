#pragma once

#include "analysis/measure/cell_record.h"
#include "analysis/measure/intensity_plane.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace isletrix {

// The measurements of every cell of one count, in number order. Cells of a
// single pixel, which busy pictures hold by the million, are kept as bits
// and made into records only when read.
class CellTable {
public:
    CellTable() = default;
    // A table of explicit records, sorted by number from 1 without gaps.
    CellTable(int width, int height, std::vector<CellRecord> records,
              std::shared_ptr<const IntensityPlane> intensity = {});

    int width() const { return width_; }
    int height() const { return height_; }
    std::int64_t size() const { return cells_; }
    bool empty() const { return cells_ == 0; }
    bool hasIntensity() const { return intensity_ != nullptr; }

    // Calls visit for every cell in number order.
    void forEach(const std::function<void(const CellRecord&)>& visit) const;

    // Every record, in number order.
    std::vector<CellRecord> records() const;

    // For the fast count: records of the cells larger than a pixel (sorted
    // by number), the lone pixels' and every cell's first pixels as bits.
    struct LonePixels {
        int width = 0;
        int height = 0;
        std::size_t wordsPerRow = 0;
        std::vector<std::uint64_t> lone;   // row-major, bit x of word x / 64
        // Column-major, 64 rows per word: bit i of column x, block b is the
        // first pixel (x, 64 b + i) of some cell.
        std::vector<std::uint64_t> firsts;
    };
    CellTable(int width, int height, std::vector<CellRecord> joined, LonePixels lone, std::int64_t cells,
              std::shared_ptr<const IntensityPlane> intensity);

private:
    CellRecord loneRecord(std::int64_t number, int x, int y) const;

    int width_ = 0;
    int height_ = 0;
    std::int64_t cells_ = 0;
    std::vector<CellRecord> joined_;
    LonePixels lone_;
    std::shared_ptr<const IntensityPlane> intensity_;
};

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

} // namespace isletrix
