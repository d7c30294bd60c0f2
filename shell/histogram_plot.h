#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

// A histogram drawn into a chart view: at most 256 bars (neighbouring levels
// summed on deeper pictures) and a vertical line at the level.
class HistogramPlot : public QObject {
    Q_OBJECT
public:
    explicit HistogramPlot(QChartView& view);

    // One bin per level, 0 to bins - 1.
    void setHistogram(const std::vector<std::uint64_t>& histogram);
    void setLevel(std::uint32_t level);

    // Plotted points of the bars, for tests: x at the left edge of each
    // summed group, y its total.
    const std::vector<std::uint64_t>& bars() const { return bars_; }
    std::uint32_t levelsPerBar() const { return levelsPerBar_; }

private:
    QChart* chart_;
    QLineSeries* outline_;
    QLineSeries* marker_;
    QValueAxis* xAxis_;
    QValueAxis* yAxis_;
    std::vector<std::uint64_t> bars_;
    std::uint32_t levelsPerBar_ = 1;
    std::uint64_t peak_ = 1;
};
