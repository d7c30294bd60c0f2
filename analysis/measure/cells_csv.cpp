#include "analysis/measure/cells_csv.h"

#include "analysis/files/file_save.h"

#include <charconv>
#include <cstdio>
#include <ostream>
#include <span>
#include <string_view>

namespace isletrix {

namespace {

// Fixed three decimals, '.' whatever the locale.
void appendDecimal(std::string& out, double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3).ptr;
    out.append(buffer, end);
}

template <class Integer>
void appendInteger(std::string& out, Integer value)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void appendRow(std::string& out, const CellRecord& cell, bool intensity)
{
    appendInteger(out, cell.number);
    out += ',';
    appendInteger(out, cell.area);
    out += ',';
    appendDecimal(out, cell.centroidX);
    out += ',';
    appendDecimal(out, cell.centroidY);
    for (int v : {cell.xMin, cell.yMin, cell.xMax, cell.yMax}) {
        out += ',';
        appendInteger(out, v);
    }
    out += ',';
    appendInteger(out, cell.perimeter);
    out += cell.touchesFrame ? ",1" : ",0";
    if (intensity) {
        out += ',';
        appendDecimal(out, cell.meanIntensity);
        out += ',';
        appendInteger(out, cell.minIntensity);
        out += ',';
        appendInteger(out, cell.maxIntensity);
    }
    out += '\n';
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
    std::string out;
    appendInteger(out, summary.leftOut);
    out += ',';
    appendInteger(out, summary.totalArea);
    out += ',';
    appendDecimal(out, summary.meanArea);
    out += ',';
    appendDecimal(out, summary.medianArea);
    out += ',';
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, summary.areaFraction, std::chars_format::fixed, 6).ptr;
    out.append(buffer, end);
    return out;
}

} // namespace isletrix
