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
    // The ends and the middle: five-digit levels fit the panel's width.
    xAxis_->setTickCount(3);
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
    // The view releases the chart it made for itself without deleting it.
    QChart* own = view.chart();
    view.setChart(chart_);
    delete own;
    view.setRenderHint(QPainter::Antialiasing, false);
}

void HistogramPlot::setHistogram(const std::vector<std::uint64_t>& histogram)
{
    const std::size_t levels = std::max<std::size_t>(histogram.size(), 1);
    levelsPerBar_ = std::uint32_t((levels + MaxBars - 1) / MaxBars);
    bars_.assign((levels + levelsPerBar_ - 1) / levelsPerBar_, 0);
    for (std::size_t v = 0; v < histogram.size(); ++v)
        bars_[v / levelsPerBar_] += histogram[v];

    // Steps: each bar flat across the levels it sums.
    QList<QPointF> points;
    points.reserve(qsizetype(2 * bars_.size()));
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const double left = double(i * levelsPerBar_);
        const double right = double(std::min((i + 1) * levelsPerBar_, levels));
        points << QPointF(left, double(bars_[i])) << QPointF(right, double(bars_[i]));
    }
    outline_->replace(points);
    peak_ = std::max<std::uint64_t>(1, *std::max_element(bars_.begin(), bars_.end()));
    xAxis_->setRange(0, double(levels));
    yAxis_->setRange(0, double(peak_));
}

void HistogramPlot::setLevel(std::uint32_t level)
{
    // The boundary between the level and the one above it.
    const double x = double(level) + 1.0;
    marker_->replace(QList<QPointF>{QPointF(x, 0), QPointF(x, double(peak_))});
}
