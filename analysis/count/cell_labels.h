#pragma once

#include "analysis/fill_colors.h"
#include "analysis/count/huge_pages.h"
#include "analysis/count/scan_ranks.h"
#include "analysis/picture.h"
#include "analysis/count/white_bits.h"

#include <algorithm>
#include <bit>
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

    // How far the constructor goes.
    enum class Stage {
        Labelled, // the runs joined into cells; rankCells() still to come
        Ranked,   // ready to paint
    };

    // Labels and ranks the cells of `white`, which must outlive this object.
    explicit CellLabels(const WhiteBits& white, Stage stage = Stage::Ranked);

    // Ranks the cells of a labelling made with Stage::Labelled. Reads the
    // runs' parents and first pixels without changing them.
    void rankCells() { rank(); }

    std::int64_t cellCount() const { return cells_; }
    // The white runs of the rows that are not lone pixels.
    std::size_t runCount() const { return parent_.size(); }

    // Scan positions: x above this many bits of y, so that comparing
    // positions compares scan order (column by column) without a
    // multiplication.
    static int rowBits(int height) { return std::bit_width(std::uint32_t(std::max(height, 1) - 1)); }

    // Paints every white pixel of the picture `white` was taken from in its
    // cell's colour: the n-th cell in scan order takes the n-th colour that
    // `colors` would draw.
    void paint(Picture& work, const FillColorSource& colors);

    // Writes every pixel's cell number (from 1, in scan order; 0 for no
    // cell) into `labels`, row-major with the picture's width: every entry
    // is written, so it may start uninitialised. Like paint(), it ends the
    // labelling's use of its runs' parents.
    void number(std::uint32_t* labels);

private:
    // Measures the cells from the labelling's own tables.
    friend class LabelMeasurer;

    std::uint32_t find(std::uint32_t run);
    std::uint32_t unite(std::uint32_t a, std::uint32_t b);
    void label();
    std::uint32_t countRuns();
    void joinRuns(std::uint64_t* starts, std::uint64_t* aboveStarts, std::uint32_t* firstRun,
                  std::uint32_t* aboveFirstRun);
    void rank();
    void rankFirsts();
    template <class RootValue>
    void settleRuns(RootValue rootValue);
    void colorRuns(const FillColorSource& colors);
    void paintRuns(Color* row, int y) const;
    void paintRows(Picture& work, const FillColorSource& colors, int top, int bottom) const;
    void numberRuns();
    void numberRows(std::uint32_t* labels, int top, int bottom) const;
    // The rank of the next cell whose first pixel lies in each column at or
    // below row `top`.
    std::vector<std::uint32_t> nextRanks(int top) const;

    // Rows of the joined and the lone white pixels.
    const std::uint64_t* joinedRow(int y) const { return joined_.data() + std::size_t(y) * white_.wordsPerRow(); }
    const std::uint64_t* loneRow(int y) const { return lone_.data() + std::size_t(y) * white_.wordsPerRow(); }
    const std::uint64_t* firstsRow(int y) const { return firsts_.data() + std::size_t(y) * white_.wordsPerRow(); }

    const WhiteBits& white_;
    // White pixels with a white neighbour, and those without: a lone pixel is
    // a whole cell, ranked and painted without a run of its own.
    BigVector<std::uint64_t> joined_;
    BigVector<std::uint64_t> lone_;
    // Rows of the cells' first pixels in scan order (lone pixels included).
    BigVector<std::uint64_t> firsts_;
    // The ranks of the first pixels in scan order.
    ScanRanks scan_;
    // Per run, in row order: the union-find parent (itself at roots); once
    // painted, the run's colour.
    BigVector<std::uint32_t> parent_;
    // The first run of each row, and the number of runs at the end.
    std::vector<std::uint32_t> rowBase_;
    // Per run: a scan position, x above rowBits(height) bits of y: at roots
    // the first pixel of the cell, elsewhere some pixel of it.
    BigVector<std::uint32_t> first_;
    std::int64_t cells_ = 0;
};

} // namespace isletrix
