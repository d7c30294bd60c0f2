#pragma once

#include "fill_colors.h"
#include "picture.h"
#include "white_bits.h"

#include <cstdint>
#include <vector>

namespace isletrix {

// The count by labelling. The white runs of each row are joined with the
// runs they touch in the row above (union-find); each cell keeps its first
// pixel in scan order (column by column) and the cells are ranked by it, so
// the n-th cell takes the n-th colour as in a column-by-column fill. The
// picture is read and painted row by row only: a big picture streams through
// memory instead of being painted one column at a time.
class CellLabels {
public:
    // Whether this count gives the scan's result: no white pixel in row 0 or
    // column 0 (never scanned, yet part of the cells they touch) and scan
    // positions within 32 bits.
    static bool applies(const WhiteBits& white);

    // Labels and ranks the cells of `white`, which must outlive this object.
    explicit CellLabels(const WhiteBits& white);

    std::int64_t cellCount() const { return cells_; }

    // Paints every white pixel of the picture `white` was taken from in its
    // cell's colour: the n-th cell in scan order takes the n-th colour drawn.
    void paint(Picture& work, FillColorSource& colors);

private:
    std::uint32_t find(std::uint32_t run);
    std::uint32_t unite(std::uint32_t a, std::uint32_t b);
    void label();
    void rank();
    void paintRows(Picture& work, const std::vector<Color>& byRank, int top, int bottom) const;

    // Rows of the joined and the lone white pixels.
    const std::uint64_t* joinedRow(int y) const { return joined_.data() + std::size_t(y) * white_.wordsPerRow(); }
    const std::uint64_t* loneRow(int y) const { return lone_.data() + std::size_t(y) * white_.wordsPerRow(); }

    const WhiteBits& white_;
    // White pixels with a white neighbour, and those without: a lone pixel is
    // a whole cell, ranked and painted without a run of its own.
    std::vector<std::uint64_t> joined_;
    std::vector<std::uint64_t> lone_;
    // For each word of scan positions (column by column, each column padded
    // to whole words): the cells' first pixels there and the count before.
    struct ScanWord {
        std::uint64_t firsts = 0;
        std::uint64_t before = 0;
    };
    std::vector<ScanWord> scan_;
    // Per run, in row order: the union-find parent; once ranked, RankFlag |
    // rank at roots; once coloured, the run's colour.
    std::vector<std::uint32_t> parent_;
    // The first run of each row, and the number of runs at the end.
    std::vector<std::uint32_t> rowBase_;
    // Per run: the scan position of the first pixel of the run's cell (valid
    // at roots).
    std::vector<std::uint32_t> first_;
    std::uint32_t rankAt(std::uint32_t position) const;
    std::int64_t cells_ = 0;
};

} // namespace isletrix
