#include "histogram_plot.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>

namespace {

constexpr std::size_t MaxBars = 256;

} // namespace

LevelSpan shownLevels(const std::vector<std::uint64_t>& histogram, int bits)
{
    const LevelSpan all{0, std::uint32_t(histogram.empty() ? 0 : histogram.size() - 1)};
    if (bits <= 8)
        return all;
    const auto present = [](std::uint64_t n) { return n != 0; };
    const auto darkest = std::find_if(histogram.begin(), histogram.end(), present);
    if (darkest == histogram.end())
        return all;
    const auto brightest = std::find_if(histogram.rbegin(), histogram.rend(), present);
    return {std::uint32_t(darkest - histogram.begin()), std::uint32_t(histogram.rend() - brightest - 1)};
}

HistogramPlot::HistogramPlot(QChartView& view)
    : QObject(&view)
    , chart_(new QChart)
    , outline_(new QLineSeries(this))
    , marker_(new QLineSeries)
    , xAxis_(new QValueAxis)
    , yAxis_(new QValueAxis)
{
    auto* area = new QAreaSeries(outline_);
    area->setColor(QColor(0x60, 0x60, 0x60));
    area->setBorderColor(QColor(0x30, 0x30, 0x30));
    marker_->setColor(Qt::red);
    chart_->addSeries(area);
    chart_->addSeries(marker_);
    chart_->legend()->hide();
    chart_->setMargins(QMargins(2, 2, 2, 2));
    chart_->setBackgroundRoundness(0);
    xAxis_->setLabelFormat(QStringLiteral("%d"));
    // Five-digit levels at the ends and the middle fit the panel's width.
    QFont small = xAxis_->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    xAxis_->setLabelsFont(small);
    yAxis_->setLabelsVisible(false);
    yAxis_->setTickCount(2);
    chart_->addAxis(xAxis_, Qt::AlignBottom);
    chart_->addAxis(yAxis_, Qt::AlignLeft);
    for (QAbstractSeries* series : chart_->series()) {
        series->attachAxis(xAxis_);
        series->attachAxis(yAxis_);
    }
    // The view made a chart of its own and lets go of it unfreed.
    QChart* made = view.chart();
    view.setChart(chart_);
    delete made;
    view.setRenderHint(QPainter::Antialiasing, false);
}

void HistogramPlot::setHistogram(const std::vector<std::uint64_t>& histogram, std::uint32_t first,
                                 std::uint32_t last)
{
    last = std::max(first, last);
    first_ = first;
    last_ = last;
    const std::size_t levels = std::size_t(last - first) + 1;
    levelsPerBar_ = std::uint32_t((levels + MaxBars - 1) / MaxBars);
    bars_.assign((levels + levelsPerBar_ - 1) / levelsPerBar_, 0);
    for (std::size_t v = first; v <= last && v < histogram.size(); ++v)
        bars_[(v - first) / levelsPerBar_] += histogram[v];

    // Steps: each bar flat across the levels it sums, level v drawn from
    // v - 0.5 to v + 0.5 so that the axis's ends fall on the end levels.
    QList<QPointF> points;
    points.reserve(qsizetype(2 * bars_.size()));
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const double left = double(first) + double(i * levelsPerBar_) - 0.5;
        const double right = double(first) + double(std::min((i + 1) * levelsPerBar_, levels)) - 0.5;
        points << QPointF(left, double(bars_[i])) << QPointF(right, double(bars_[i]));
    }
    outline_->replace(points);
    peak_ = std::max<std::uint64_t>(1, *std::max_element(bars_.begin(), bars_.end()));
    xAxis_->setRange(double(first) - 0.5, double(last) + 0.5);
    // Labels at the first and last level and half way.
    xAxis_->setTickType(QValueAxis::TicksDynamic);
    xAxis_->setTickAnchor(double(first));
    xAxis_->setTickInterval(std::max(1.0, double(last - first) / 2));
    yAxis_->setRange(0, double(peak_));
}

void HistogramPlot::setLevel(std::uint32_t level)
{
    // The boundary between the level and the one above it.
    const double x = double(level) + 0.5;
    marker_->replace(QList<QPointF>{QPointF(x, 0), QPointF(x, double(peak_))});
}
