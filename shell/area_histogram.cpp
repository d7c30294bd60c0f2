/*
 * Sorts cell areas into bins and draws them as a histogram, with red lines at the area limits. The
 * bins are equally wide or grow by a ratio, depending on how far the areas spread, and the chart
 * swaps its horizontal axis to match. All bars are one outline filled by an area series. New areas
 * and new limits may come in either order, since both are stored and both end by redrawing the
 * limit lines from the current bins and peak.
 */
#include "area_histogram.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

// Edges lie at half values, so a whole area does not fall on one. Areas below 1 are counted as 1,
// and no areas or a maxBins of 0 give empty bins, which setAreas takes as nothing counted.
AreaBins areaBins(const std::vector<std::int64_t>& areas, std::size_t maxBins)
{
    AreaBins bins;
    if (areas.empty() || maxBins == 0)
        return bins;
    const auto [lowest, highest] = std::minmax_element(areas.begin(), areas.end());
    // About twice the cube root of the count (Rice's rule): bars of a few
    // cells each for small counts, fine detail for large ones.
    maxBins = std::min(maxBins, std::size_t(std::ceil(2 * std::cbrt(double(areas.size())))));
    const std::int64_t lo = std::max<std::int64_t>(*lowest, 1);
    const std::int64_t hi = std::max(*highest, lo);
    // Areas from 5 to 500 get logarithmic bins, those from 5 to 499 linear ones.
    bins.logarithmic = hi >= 100 * lo;
    if (bins.logarithmic) {
        const double decades = std::log10(double(hi) / double(lo));
        // At most ten bins a decade: areas from 10 to 1000 span two decades and get up to 20.
        const std::size_t steps = std::min<std::size_t>(maxBins, std::size_t(std::ceil(decades * 10)));
        const double base = double(lo) - 0.5;
        const double top = double(hi) + 0.5;
        // Edges would ideally grow by this ratio, but small ones are too close together: from 0.5
        // with a ratio of about 1.5 the first target rounds back to 0.5, so the edge is pushed on
        // to 1.5. Pushed edges can reach the top early, leaving fewer bins than steps; the last
        // step otherwise lands on it exactly.
        const double ratio = std::pow(top / base, 1.0 / double(steps));
        bins.edges.push_back(base);
        for (std::size_t i = 1; i <= steps && bins.edges.back() < top; ++i) {
            // Halfway between whole areas, and at least one area wide.
            const double target = i == steps ? top : std::floor(base * std::pow(ratio, double(i))) + 0.5;
            bins.edges.push_back(std::min(std::max(target, bins.edges.back() + 1), top));
        }
    } else {
        const std::int64_t span = hi - lo + 1;
        // Rounded up so that maxBins bins are enough. Areas from 3 to 12 in at most 4 bins have a
        // span of 10 and a width of 3, giving the edges 2.5, 5.5, 8.5, 11.5 and 14.5.
        const std::int64_t width = (span + std::int64_t(maxBins) - 1) / std::int64_t(maxBins);
        for (std::int64_t left = lo; left <= hi; left += width)
            bins.edges.push_back(double(left) - 0.5);
        bins.edges.push_back(bins.edges.back() + double(width));
    }
    bins.counts.assign(bins.edges.size() - 1, 0);
    for (const std::int64_t area : areas) {
        const double a = double(std::max(area, lo));
        // Finds the first edge above the area; the bin is the one that ends there. With the edges
        // 2.5, 5.5, 8.5 an area of 6 finds index 2 and so goes into bin 1.
        const auto above = std::upper_bound(bins.edges.begin(), bins.edges.end(), a);
        const auto bin = std::clamp<std::ptrdiff_t>(above - bins.edges.begin() - 1, 0,
                                                    std::ptrdiff_t(bins.counts.size()) - 1);
        ++bins.counts[std::size_t(bin)];
    }
    return bins;
}

// Tries steps of 1, 2, 5, 10, 20 and so on, and takes the first that covers the range in at most
// three, with both ends on multiples of it. For 2.5 to 14.5, step 1 needs 13 and step 2 needs 7,
// but step 5 gives 0 to 15 in three.
AreaAxis areaAxis(double low, double high)
{
    constexpr double Narrowest = 10;
    // A narrow range is widened to 10 about its middle: 2.5 to 5.5 becomes -1 to 9, which the
    // shift below turns into 0 to 10.
    if (high - low < Narrowest) {
        const double middle = (low + high) / 2;
        low = middle - Narrowest / 2;
        high = middle + Narrowest / 2;
    }
    // Areas are never below 1: an axis starting below 0 would only waste room.
    if (low < 0) {
        high -= low;
        low = 0;
    }
    AreaAxis axis;
    for (double power = 1;; power *= 10) {
        for (const double round : {1.0, 2.0, 5.0}) {
            axis.step = round * power;
            axis.min = std::floor(low / axis.step) * axis.step;
            axis.max = std::ceil(high / axis.step) * axis.step;
            if ((axis.max - axis.min) / axis.step <= 3)
                return axis;
        }
    }
}

AreaHistogram::AreaHistogram(QChartView& view)
    : QObject(&view)
    , chart_(new QChart)
    , outline_(new QLineSeries(this))
    , minLine_(new QLineSeries)
    , maxLine_(new QLineSeries)
    , linearAxis_(new QValueAxis(this))
    , logAxis_(new QLogValueAxis(this))
    , yAxis_(new QValueAxis)
{
    // An area series does not own its boundary line, so the outline is a child of this object
    // instead.
    auto* area = new QAreaSeries(outline_);
    area->setColor(QColor(0x50, 0x70, 0xa0));
    area->setBorderColor(QColor(0x50, 0x70, 0xa0));
    for (QLineSeries* limit : {minLine_, maxLine_}) {
        QPen pen(Qt::red);
        pen.setWidth(2);
        limit->setPen(pen);
    }
    chart_->addSeries(area);
    chart_->addSeries(minLine_);
    chart_->addSeries(maxLine_);
    chart_->legend()->hide();
    chart_->setMargins(QMargins(2, 2, 2, 2));
    chart_->setBackgroundRoundness(0);
    chart_->setTitle(tr("Cell areas (px²)"));
    linearAxis_->setLabelFormat(QStringLiteral("%d"));
    linearAxis_->setTickType(QValueAxis::TicksDynamic);
    logAxis_->setLabelFormat(QStringLiteral("%g"));
    logAxis_->setBase(10);
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(linearAxis_), static_cast<QAbstractAxis*>(logAxis_)}) {
        QFont small = axis->labelsFont();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        axis->setLabelsFont(small);
    }
    yAxis_->setLabelFormat(QStringLiteral("%d"));
    yAxis_->setTickCount(2);
    // An axis has to be on the chart before a series can be attached to it, and so does the
    // series.
    chart_->addAxis(yAxis_, Qt::AlignLeft);
    for (QAbstractSeries* series : chart_->series())
        series->attachAxis(yAxis_);
    useAxis(false);
    // setChart gives up the view's former chart to the caller, so it is deleted here, after the
    // swap.
    QChart* made = view.chart();
    view.setChart(chart_);
    delete made;
    view.setRenderHint(QPainter::Antialiasing, false);
}

void AreaHistogram::useAxis(bool logarithmic)
{
    QAbstractAxis* wanted = logarithmic ? static_cast<QAbstractAxis*>(logAxis_) : linearAxis_;
    if (wanted == xAxis_)
        return;
    // Series are detached before the old axis leaves the chart. It is then a child of this object
    // again, so it lives on for a later swap back.
    if (xAxis_) {
        for (QAbstractSeries* series : chart_->series())
            series->detachAxis(xAxis_);
        chart_->removeAxis(xAxis_);
        xAxis_->setParent(this); // the chart lets go of it
    }
    xAxis_ = wanted;
    chart_->addAxis(xAxis_, Qt::AlignBottom);
    for (QAbstractSeries* series : chart_->series())
        series->attachAxis(xAxis_);
}

void AreaHistogram::setAreas(const std::vector<std::int64_t>& areas)
{
    bins_ = areaBins(areas);
    QList<QPointF> points;
    const bool counted = !bins_.counts.empty();
    if (counted) {
        useAxis(bins_.logarithmic);
        points.reserve(qsizetype(4 * bins_.counts.size()));
        // Bars apart, so that neighbouring bins read as bars, not a block.
        for (std::size_t i = 0; i < bins_.counts.size(); ++i) {
            double left = bins_.edges[i];
            double right = bins_.edges[i + 1];
            if (bins_.logarithmic) {
                // On a logarithmic axis an even gap is a ratio: a bin from 10 to 1000 is drawn
                // from about 17 to 575, which trims 12% of its drawn width at each side.
                const double gap = std::pow(right / left, 0.12);
                left *= gap;
                right /= gap;
            } else {
                const double gap = 0.12 * (right - left);
                left += gap;
                right -= gap;
            }
            const double count = double(bins_.counts[i]);
            // Each bar starts and ends at zero, so a single outline can draw them all with gaps
            // between.
            points << QPointF(left, 0) << QPointF(left, count) << QPointF(right, count) << QPointF(right, 0);
        }
        peak_ = std::max<std::uint64_t>(1, *std::max_element(bins_.counts.begin(), bins_.counts.end()));
        if (bins_.logarithmic) {
            xAxis_->setRange(bins_.edges.front(), bins_.edges.back());
        } else {
            const AreaAxis axis = areaAxis(bins_.edges.front(), bins_.edges.back());
            linearAxis_->setRange(axis.min, axis.max);
            // Ticks are counted from the anchor, so with the axis minimum there they fall on
            // multiples of the step.
            linearAxis_->setTickAnchor(axis.min);
            linearAxis_->setTickInterval(axis.step);
        }
    } else {
        peak_ = 1;
        useAxis(false);
        xAxis_->setRange(0, 1);
    }
    // Without a count there is nothing to read off the axes.
    for (QAbstractAxis* axis : {xAxis_, static_cast<QAbstractAxis*>(yAxis_)}) {
        axis->setLabelsVisible(counted);
        axis->setLineVisible(counted);
        axis->setGridLineVisible(counted);
    }
    outline_->replace(points);
    yAxis_->setRange(0, double(peak_));
    // Comes last because the limit lines rise to the new peak and show only within the new bins.
    drawLimits();
}

void AreaHistogram::setLimits(std::optional<std::int64_t> minArea, std::optional<std::int64_t> maxArea)
{
    minArea_ = minArea;
    maxArea_ = maxArea;
    drawLimits();
}

void AreaHistogram::drawLimits()
{
    // Each limit between the last area left out and the first kept, within
    // the plotted range.
    const auto place = [this](QLineSeries* line, std::optional<double> at, std::optional<double>& marker) {
        marker.reset();
        if (at && !bins_.edges.empty() && *at >= bins_.edges.front() && *at <= bins_.edges.back())
            marker = *at;
        if (marker)
            line->replace(QList<QPointF>{QPointF(*marker, 0), QPointF(*marker, double(peak_))});
        else
            line->clear();
    };
    // A minimum of 20 is drawn at 19.5 and a maximum of 50 at 50.5. A limit that is unset, or lies
    // outside the outer edges, clears its line and marker; one exactly on an outer edge still
    // shows.
    place(minLine_, minArea_ ? std::optional<double>(double(*minArea_) - 0.5) : std::nullopt, minMarker_);
    place(maxLine_, maxArea_ ? std::optional<double>(double(*maxArea_) + 0.5) : std::nullopt, maxMarker_);
}
