#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

class QChart;

// The levels a histogram shows.
struct LevelSpan {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
// Every level of a picture of 8 bits or fewer; on a deeper one, from its
// darkest to its brightest level present, so that a 12-bit camera's
// samples fill the plot of a 16-bit file.
LevelSpan shownLevels(const std::vector<std::uint64_t>& histogram, int bits);

class QChartView;
class QLineSeries;
class QValueAxis;

// A histogram drawn into a chart view over a span of levels: at most 256
// bars (neighbouring levels summed on wide spans), a vertical line at the
// level, and the span's end levels written under its ends.
class HistogramPlot : public QObject {
    Q_OBJECT
public:
    explicit HistogramPlot(QChartView& view);

    // One bin per level, 0 to bins - 1; the levels first to last are shown.
    void setHistogram(const std::vector<std::uint64_t>& histogram, std::uint32_t first, std::uint32_t last);
    void setLevel(std::uint32_t level);

    // The bars' totals, the first from level `first`, for tests.
    const std::vector<std::uint64_t>& bars() const { return bars_; }
    std::uint32_t levelsPerBar() const { return levelsPerBar_; }
    // The levels at the ends of the axis, as labelled.
    std::uint32_t firstLevel() const { return first_; }
    std::uint32_t lastLevel() const { return last_; }

private:
    QChart* chart_;
    QLineSeries* outline_;
    QLineSeries* marker_;
    QValueAxis* xAxis_;
    QValueAxis* yAxis_;
    std::vector<std::uint64_t> bars_;
    std::uint32_t levelsPerBar_ = 1;
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 0;
    std::uint64_t peak_ = 1;
};
