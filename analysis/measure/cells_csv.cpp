#include "analysis/measure/cells_csv.h"

#include "analysis/files/file_save.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <span>
#include <string_view>

namespace isletrix {

namespace {

// Fields are written into a row's own buffer and the row appended once:
// tables of millions of rows are mostly this.
class RowWriter {
public:
    // Fixed decimals, '.' whatever the locale. Three decimals, the common
    // case, go through a whole number of thousandths (halves away from
    // zero), several times faster than formatting the double.
    RowWriter& decimal(double value, int decimals = 3)
    {
        if (decimals != 3 || !(std::abs(value) < 1e15)) {
            at_ = std::to_chars(at_, end_, value, std::chars_format::fixed, decimals).ptr;
            return *this;
        }
        const long long thousandths = std::llround(value * 1000);
        if (thousandths < 0)
            put('-');
        const unsigned long long magnitude = thousandths < 0 ? 0ull - (unsigned long long)thousandths
                                                             : (unsigned long long)thousandths;
        integer(magnitude / 1000).put('.');
        const unsigned fraction = unsigned(magnitude % 1000);
        return put(char('0' + fraction / 100)).put(char('0' + fraction / 10 % 10)).put(char('0' + fraction % 10));
    }
    template <class Integer>
    RowWriter& integer(Integer value)
    {
        at_ = std::to_chars(at_, end_, value).ptr;
        return *this;
    }
    RowWriter& put(char c)
    {
        *at_++ = c;
        return *this;
    }
    void appendTo(std::string& out) const { out.append(buffer_, std::size_t(at_ - buffer_)); }

private:
    // Thirteen fields of at most 24 characters each, and their separators.
    char buffer_[512];
    char* at_ = buffer_;
    char* end_ = buffer_ + sizeof buffer_;
};

void appendRow(std::string& out, const CellRecord& cell, bool intensity)
{
    RowWriter row;
    row.integer(cell.number).put(',').integer(cell.area).put(',');
    row.decimal(cell.centroidX).put(',').decimal(cell.centroidY);
    for (int v : {cell.xMin, cell.yMin, cell.xMax, cell.yMax})
        row.put(',').integer(v);
    row.put(',').integer(cell.perimeter).put(',').put(cell.touchesFrame ? '1' : '0');
    if (intensity)
        row.put(',').decimal(cell.meanIntensity).put(',').integer(cell.minIntensity).put(',').integer(cell.maxIntensity);
    row.put('\n');
    row.appendTo(out);
}

} // namespace

std::string cellsCsvHeader(bool intensity)
{
    std::string header = "cell,area,centroid_x,centroid_y,x_min,y_min,x_max,y_max,perimeter,touches_frame";
    if (intensity)
        header += ",mean,min,max";
    return header + '\n';
}

std::string cellsCsvRow(const CellRecord& cell, bool intensity)
{
    std::string row;
    appendRow(row, cell, intensity);
    return row;
}

namespace {

// The CSV in blocks of about a megabyte: a call per field would cost more
// than the formatting.
template <class Block>
void forEachCsvBlock(const CellTable& table, const CellFilter& filter, Block&& take)
{
    const bool intensity = table.hasIntensity();
    std::string block = cellsCsvHeader(intensity);
    block.reserve(1 << 20);
    table.forEach([&](const CellRecord& cell) {
        if (!filter.keeps(cell))
            return;
        appendRow(block, cell, intensity);
        if (block.size() >= (1 << 20) - 256) {
            take(std::string_view(block));
            block.clear();
        }
    });
    take(std::string_view(block));
}

} // namespace

void writeCellsCsv(std::ostream& out, const CellTable& table, const CellFilter& filter)
{
    forEachCsvBlock(table, filter, [&](std::string_view block) { out.write(block.data(), std::streamsize(block.size())); });
}

void writeCellsCsvFile(const CellTable& table, const CellFilter& filter, const std::string& path)
{
    // Formatted twice: the save reserves the file's room before it writes,
    // and a table of millions of cells is better not held in memory whole.
    std::uint64_t size = 0;
    forEachCsvBlock(table, filter, [&](std::string_view block) { size += block.size(); });
    FileSave file(path, size);
    forEachCsvBlock(table, filter, [&](std::string_view block) {
        file.write(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
    });
    file.commit();
}

std::string summaryCsvHeader()
{
    return "left_out,total_area,mean_area,median_area,area_fraction";
}

std::string summaryCsvFields(const CellSummary& summary)
{
    RowWriter row;
    row.integer(summary.leftOut).put(',').integer(summary.totalArea).put(',');
    row.decimal(summary.meanArea).put(',').decimal(summary.medianArea).put(',').decimal(summary.areaFraction, 6);
    std::string out;
    row.appendTo(out);
    return out;
}

} // namespace isletrix
