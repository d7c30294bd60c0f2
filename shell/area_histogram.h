#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <vector>

class QAbstractAxis;
class QChart;
class QChartView;
class QLineSeries;
class QLogValueAxis;
class QValueAxis;

// Bins of cell areas. Edges lie halfway between whole areas, so every bin
// holds whole areas only: edges[i] <= area < edges[i + 1] counts in bin i.
// Areas spanning two decades or more get logarithmic bins (at most ten a
// decade, one a whole area where those would be narrower), else equal ones;
// about 2 n^(1/3) bins for n areas, at most maxBins.
struct AreaBins {
    bool logarithmic = false;
    std::vector<double> edges; // one more than counts
    std::vector<std::uint64_t> counts;
};

AreaBins areaBins(const std::vector<std::int64_t>& areas, std::size_t maxBins = 60);

// A linear axis over [low, high]: ends on multiples of a round step (1, 2 or
// 5 times a power of ten, at least 1) with at most four labels, and at least
// ten areas wide, so one or two areas get a readable stretch around them.
struct AreaAxis {
    double min = 0;
    double max = 1;
    double step = 1;
};
AreaAxis areaAxis(double low, double high);

// The histogram of every cell's area in a chart view, with the filter's
// limits marked.
class AreaHistogram : public QObject {
    Q_OBJECT
public:
    explicit AreaHistogram(QChartView& view);

    void setAreas(const std::vector<std::int64_t>& areas);
    // The smallest and largest area kept; none: no limit.
    void setLimits(std::optional<std::int64_t> minArea, std::optional<std::int64_t> maxArea);

    const AreaBins& bins() const { return bins_; }
    // Where the limits are drawn (between whole areas); none when not drawn.
    std::optional<double> minMarker() const { return minMarker_; }
    std::optional<double> maxMarker() const { return maxMarker_; }

private:
    void useAxis(bool logarithmic);
    void drawLimits();

    QChart* chart_;
    QLineSeries* outline_;
    QLineSeries* minLine_;
    QLineSeries* maxLine_;
    QValueAxis* linearAxis_;
    QLogValueAxis* logAxis_;
    QValueAxis* yAxis_;
    QAbstractAxis* xAxis_ = nullptr;
    AreaBins bins_;
    std::uint64_t peak_ = 1;
    std::optional<std::int64_t> minArea_;
    std::optional<std::int64_t> maxArea_;
    std::optional<double> minMarker_;
    std::optional<double> maxMarker_;
};
