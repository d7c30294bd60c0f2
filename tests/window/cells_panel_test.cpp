// The Cells panel in the window: the table after Search, sorting, selection
// and outlines, clicks on the picture, filters, numbers and CSV export.
#include "five_cells.h"
#include "window_fixture.h"

#include "shell/area_histogram.h"
#include "shell/cells_model.h"
#include "shell/cells_panel.h"

#include "analysis/count/cell_count.h"
#include "analysis/count_input.h"
#include "analysis/files/picture_files.h"
#include "analysis/measure/cells_csv.h"
#include "analysis/measure/measure_cells.h"
#include "analysis/threshold/threshold.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

using namespace isletrix;

namespace {

// A pixel inside each of fiveCells' cells, in number order, and its area.
struct Inside {
    // The point is in picture pixels. The tests also pass it to mouse clicks as a widget position,
    // which fits while one picture pixel takes one screen pixel.
    QPoint at;
    std::int64_t area;
};
// The order matters: the tests take entry i to be cell number i + 1. Cell 1, of area 6, is the one
// that excluding edge cells drops.
const Inside FiveCellsInside[] = {{{1, 21}, 6}, {{5, 5}, 1}, {{10, 5}, 4}, {{16, 6}, 9}, {{23, 6}, 16}};

class CellsPanelTest : public WindowTest {
protected:
    CellsPanel& panel() const { return form->cellsPanel(); }
    CellsModel& model() const { return panel().model(); }
    // A hidden label counts as empty, whatever text it still holds. Visibility is asked relative
    // to the form, so the answer does not depend on the window itself being on screen.
    QString leftOutText() const
    {
        auto* label = child<QLabel>("LeftOutPanel");
        return label->isVisibleTo(form.get()) ? label->text() : QString();
    }
    // Works through the panel's own controls. The values go in before the boxes are checked, so a
    // limit that is being switched on starts with its new value and not with the one left from
    // before. With a box already checked, changing the value is enough to change the filter.
    void setFilter(const CellFilter& filter)
    {
        child<QSpinBox>("MinAreaSpin")->setValue(int(filter.minArea.value_or(1)));
        child<QSpinBox>("MaxAreaSpin")->setValue(int(filter.maxArea.value_or(1000)));
        child<QCheckBox>("MinAreaCheck")->setChecked(filter.minArea.has_value());
        child<QCheckBox>("MaxAreaCheck")->setChecked(filter.maxArea.has_value());
        child<QCheckBox>("ExcludeEdges")->setChecked(filter.excludeEdges);
    }
    // In the order of the table's rows, so the result shows the sort as well as which cells are
    // kept.
    std::vector<std::int64_t> rowNumbers() const
    {
        std::vector<std::int64_t> numbers;
        for (int row = 0; row < model().rowCount(); ++row)
            numbers.push_back(model().cellAt(row).number);
        return numbers;
    }
    // Gives -1 both for no selection and for several rows; the cells are numbered from 1, so it
    // cannot be taken for a cell.
    std::int64_t selectedNumber() const
    {
        const std::vector<CellRecord> cells = panel().selectedCells();
        return cells.size() == 1 ? cells.front().number : -1;
    }
    // Takes a row of the table as it is sorted now, not a cell number; rowOf translates. The row
    // becomes current and replaces the earlier selection.
    void selectRow(int row)
    {
        QTableView& table = panel().table();
        table.selectionModel()->setCurrentIndex(model().index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Goes up one step at a time and never down. The loop ends when the action is disabled, so an
    // unreachable zoom cannot hang the test, and the last check catches a value that lies between
    // two steps.
    void zoomTo(double zoom)
    {
        auto* zoomIn = child<QAction>("ZoomIn1");
        while (view()->zoom() < zoom && zoomIn->isEnabled())
            zoomIn->trigger();
        ASSERT_EQ(view()->zoom(), zoom);
    }
    // The work picture as Search counts it.
    Picture workPicture() const
    {
        // Takes the lines as they are now, so it must be called before anything is drawn after the
        // count. The cells are left unpainted, as measuring needs no colours.
        Picture work = readCountInput(doc().PictureFileName(), 0, std::nullopt);
        prepareWorkPicture(work, doc().LinesBitmap());
        return work;
    }
};

} // namespace

TEST_F(CellsPanelTest, TheTableAfterSearchIsTheMeasurementOfTheWorkPicture)
{
    open(fiveCells());
    drag({{12, 0}, {12, 29}}); // no cell there
    drag({{16, 0}, {16, 29}}); // splits the 3 x 3 square
    count();
    const std::vector<CellRecord> expected = measureCells(workPicture()).records();
    ASSERT_EQ(model().rowCount(), int(expected.size()));
    // Five cells, of which the 3 x 3 square became two columns of three pixels.
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(model().columnCount(), CellsModel::TouchesFrame + 1) << "no intensities in black and white";
    for (int row = 0; row < model().rowCount(); ++row) {
        const CellRecord& got = model().cellAt(row);
        const CellRecord& want = expected[std::size_t(row)];
        EXPECT_EQ(got.number, want.number);
        EXPECT_EQ(got.area, want.area);
        EXPECT_EQ(got.centroidX, want.centroidX);
        EXPECT_EQ(got.perimeter, want.perimeter);
        EXPECT_EQ(got.touchesFrame, want.touchesFrame);
        EXPECT_EQ(model().data(model().index(row, CellsModel::Area)).toLongLong(), want.area);
    }
    EXPECT_EQ(panel().histogram().bins().counts.size() > 0, true);
    const auto& counts = panel().histogram().bins().counts;
    // The bins together hold as many entries as there are cells, so no cell is lost or counted
    // twice.
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t(0)), 6u);
    EXPECT_TRUE(child<QPushButton>("ExportCsv")->isEnabled());

    // Another picture: the table is of the count, not of the new picture.
    open(Picture(20, 20));
    // Opening has to clear the table and disable the export, or the old cells could be saved under
    // the new picture.
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_FALSE(child<QPushButton>("ExportCsv")->isEnabled());
}

TEST_F(CellsPanelTest, TheViewMenuClosesAndReopensThePanel)
{
    auto* dock = child<QDockWidget>("CellsDock");
    auto* toggle = child<QAction>("CellsPanel1");
    EXPECT_TRUE(dock->isAncestorOf(&panel())); // in a scroll area, for small screens
    EXPECT_TRUE(child<QMenu>("View1")->actions().contains(toggle));
    EXPECT_FALSE(dock->isVisible());
    toggle->trigger();
    EXPECT_TRUE(dock->isVisible());
    toggle->trigger();
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(CellsPanelTest, TheFirstCountOpensThePanelBesideThePictureOnce)
{
    auto* dock = child<QDockWidget>("CellsDock");
    open(fiveCells());
    // Measured before the first count, because that count opens the panel and resizes the window.
    const QSize room = form->centralWidget()->size();
    EXPECT_FALSE(dock->isVisible());
    count();
    EXPECT_TRUE(dock->isVisible());
    // The window grew by the panel: the picture keeps its room (a small
    // picture's window grows taller too, to the panel's least height).
    EXPECT_EQ(form->centralWidget()->width(), room.width());
    EXPECT_GE(form->centralWidget()->height(), room.height());
    // Once closed, it stays closed.
    child<QAction>("CellsPanel1")->trigger();
    EXPECT_FALSE(dock->isVisible());
    count();
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(CellsPanelTest, SortingOrdersEveryColumnBothWaysAndKeepsTheSelection)
{
    // Cells of many sizes and places, with ties in every column.
    Picture p(60, 40, Black);
    // A grid of ten columns and four rows, 6 and 9 pixels apart. Cells are at most 4 x 5, so they
    // cannot touch: i = 7 gives a 2 x 2 cell at (43, 1). The last ones end at x = 58 and y = 32,
    // inside the picture.
    for (int i = 0; i < 40; ++i) {
        const int left = 1 + (i % 10) * 6, top = 1 + (i / 10) * 9;
        const int w = 1 + (i * 7) % 4, h = 1 + (i * 3) % 5;
        for (int y = top; y < top + h; ++y)
            for (int x = left; x < left + w; ++x)
                p.setPixel(x, y, White);
    }
    open(p);
    count();
    ASSERT_EQ(model().rowCount(), 40);
    std::vector<CellRecord> cells;
    // Collected before any sorting, while the rows are in number order. The reference sort and the
    // lookup by number - 1 at the end both depend on that.
    for (int row = 0; row < 40; ++row)
        cells.push_back(model().cellAt(row));
    // The selection belongs to cell 17, not to a row: after each sort that cell has to be the
    // selected one, wherever it has moved.
    selectRow(model().rowOf(17));

    struct Column {
        int column;
        std::function<double(const CellRecord&)> key;
    };
    const Column columns[] = {
        {CellsModel::Number, [](const CellRecord& c) { return double(c.number); }},
        {CellsModel::Area, [](const CellRecord& c) { return double(c.area); }},
        {CellsModel::CentroidX, [](const CellRecord& c) { return c.centroidX; }},
        {CellsModel::CentroidY, [](const CellRecord& c) { return c.centroidY; }},
        {CellsModel::XMin, [](const CellRecord& c) { return double(c.xMin); }},
        {CellsModel::YMin, [](const CellRecord& c) { return double(c.yMin); }},
        {CellsModel::XMax, [](const CellRecord& c) { return double(c.xMax); }},
        {CellsModel::YMax, [](const CellRecord& c) { return double(c.yMax); }},
        {CellsModel::Perimeter, [](const CellRecord& c) { return double(c.perimeter); }},
        {CellsModel::TouchesFrame, [](const CellRecord& c) { return double(c.touchesFrame); }},
    };
    for (const Column& c : columns)
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // Reference: a stable sort of the cells in number order.
            std::vector<CellRecord> sorted = cells;
            // Descending uses a comparison of its own instead of reversing the ascending result.
            // Equal cells therefore stay in number order both ways: with equal areas, cell 3 comes
            // before cell 9 in either direction.
            std::stable_sort(sorted.begin(), sorted.end(), [&](const CellRecord& a, const CellRecord& b) {
                return order == Qt::AscendingOrder ? c.key(a) < c.key(b) : c.key(a) > c.key(b);
            });
            std::vector<std::int64_t> expected;
            for (const CellRecord& cell : sorted)
                expected.push_back(cell.number);
            panel().table().sortByColumn(c.column, order);
            EXPECT_EQ(rowNumbers(), expected) << "column " << c.column << " order " << order;
            EXPECT_EQ(selectedNumber(), 17) << "column " << c.column;
        }

    // A new count keeps the sort chosen.
    panel().table().sortByColumn(CellsModel::Area, Qt::DescendingOrder);
    count();
    const std::vector<std::int64_t> numbers = rowNumbers();
    // The same picture is counted again, so the numbers still fit the list taken at the start.
    // Neighbours may be equal, as there are ties.
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_GE(cells[std::size_t(numbers[i - 1] - 1)].area, cells[std::size_t(numbers[i] - 1)].area);
}

TEST_F(CellsPanelTest, SelectedRowsAreOutlinedAndScrolledTo)
{
    // A picture far larger than the view once zoomed in, a cell at each
    // corner.
    Picture p(200, 150, Black);
    for (const QPoint& corner : {QPoint(3, 3), QPoint(180, 130)})
        for (int y = corner.y(); y < corner.y() + 5; ++y)
            for (int x = corner.x(); x < corner.x() + 4; ++x)
                p.setPixel(x, y, White);
    p.setPixel(183, 134, Black); // a notch: an outline is not the box
    open(p);
    count();
    zoomTo(8);
    auto* area = child<QScrollArea>("Image1scroll");
    // The box is scaled to the view and then moved by the view's position in the scroll area,
    // which turns it into viewport coordinates. The corners are inclusive, as xMax and yMax are,
    // and the whole box has to be in sight.
    const auto shown = [&](const CellRecord& cell) {
        const QRect box = view()->widgetRect(QRect(QPoint(cell.xMin, cell.yMin), QPoint(cell.xMax, cell.yMax)));
        return area->viewport()->rect().contains(box.translated(view()->pos()));
    };
    ASSERT_EQ(model().rowCount(), 2);
    // A copy, because the record is used after later changes of selection and scrolling.
    const CellRecord far = model().cellAt(1);
    // Without this the check after selecting would prove nothing, as the cell might have been in
    // sight already.
    ASSERT_FALSE(shown(far));

    selectRow(1);
    EXPECT_TRUE(shown(far));
    // The outline: 18 sides of 4 x 5 less the notch's corner, and no more.
    int length = 0;
    // The edges run between pixel corners, so the right and lower bounds are one more than the
    // last pixel: x 180 to 184 and y 130 to 135. An edge of the other cell would fall outside.
    for (const QLine& edge : view()->outline()) {
        EXPECT_GE(std::min(edge.x1(), edge.x2()), far.xMin);
        EXPECT_LE(std::max(edge.x1(), edge.x2()), far.xMax + 1);
        EXPECT_GE(std::min(edge.y1(), edge.y2()), far.yMin);
        EXPECT_LE(std::max(edge.y1(), edge.y2()), far.yMax + 1);
        length += std::abs(edge.x2() - edge.x1()) + std::abs(edge.y2() - edge.y1());
    }
    EXPECT_EQ(length, far.perimeter);
    // Taking the corner pixel away removes two outer sides and lays two inner ones bare, so the
    // perimeter is still 2 * (4 + 5) = 18, though the area falls from 20 to 19.
    EXPECT_EQ(far.perimeter, 18);

    selectRow(0);
    EXPECT_TRUE(shown(model().cellAt(0)));
    EXPECT_FALSE(shown(far));
    panel().table().selectAll();
    int outlined = 0;
    for (const QLine& edge : view()->outline())
        outlined += std::abs(edge.x2() - edge.x1()) + std::abs(edge.y2() - edge.y1());
    EXPECT_EQ(outlined, 18 + 18);
    panel().table().clearSelection();
    EXPECT_TRUE(view()->outline().empty());
}

TEST_F(CellsPanelTest, AClickOnACellSelectsItsRowAndADragStillDraws)
{
    open(fiveCells());
    count();
    // By falling area the rows hold cells 5, 4, 1, 3, 2. A click that took the cell's number for a
    // row would select the wrong one.
    panel().table().sortByColumn(CellsModel::Area, Qt::DescendingOrder);
    for (std::size_t i = 0; i < std::size(FiveCellsInside); ++i) {
        QTest::mouseClick(view(), Qt::LeftButton, {}, FiveCellsInside[i].at);
        EXPECT_EQ(selectedNumber(), std::int64_t(i + 1));
        // The current row has to follow the selection too, as the keyboard moves on from there.
        const QModelIndex current = panel().table().selectionModel()->currentIndex();
        EXPECT_EQ(model().cellAt(current.row()).area, FiveCellsInside[i].area);
    }
    EXPECT_TRUE(samePixels(doc().LinesBitmap(), blankLines(40, 30))) << "a click draws nothing";

    // A click on no cell selects none.
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_TRUE(panel().selectedCells().empty());

    // A drag over a cell draws its line and selects nothing.
    QTest::mouseClick(view(), Qt::LeftButton, {}, FiveCellsInside[4].at);
    drag({{24, 3}, {24, 12}});
    // The line crosses cell 5, which the click before had selected; the drag must neither clear
    // that selection nor make another.
    EXPECT_EQ(doc().LinesBitmap().pixel(24, 6), Black);
    EXPECT_EQ(selectedNumber(), 5);
    // Even one that changes nothing and comes back to where it began.
    panel().table().clearSelection();
    child<QAction>("Erase1")->setChecked(true);
    // The press and release are at the same point, so comparing those two would make this a click
    // on cell 4. The movement in between has to count.
    drag({{16, 6}, {18, 6}, {16, 6}});
    EXPECT_TRUE(panel().selectedCells().empty());
}

TEST_F(CellsPanelTest, FiltersOnTheirBoundariesChangeTheCountTheTextAndTheGrey)
{
    open(fiveCells());
    count();
    // The colours before any filter, which the expected colours of the kept cells are worked out
    // from.
    const Picture unfiltered = doc().display();
    const int boxes = int(dialogs.informations.size());
    struct Case {
        CellFilter filter;
        std::set<std::int64_t> kept;
    };
    // Cells 1 to 5 have areas 6, 1, 4, 9 and 16. In {4, 9, true} cell 1 goes for touching the
    // edge, cell 2 as too small and cell 5 as too large. The empty filter must stay last: the
    // check after the loop expects the unfiltered picture back.
    const Case cases[] = {
        {{4, std::nullopt, false}, {1, 3, 4, 5}},
        {{5, std::nullopt, false}, {1, 4, 5}},
        {{std::nullopt, 9, false}, {1, 2, 3, 4}},
        {{std::nullopt, 8, false}, {1, 2, 3}},
        {{std::nullopt, std::nullopt, true}, {2, 3, 4, 5}},
        {{4, 9, true}, {3, 4}},
        {{}, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        setFilter(c.filter);
        const auto leftOut = std::int64_t(5 - c.kept.size());
        EXPECT_EQ(statusText(), QStringLiteral("Quantity of cells is %1").arg(c.kept.size()));
        EXPECT_EQ(leftOutText(), leftOut ? QStringLiteral("%1 left out").arg(leftOut) : QString());
        std::set<std::int64_t> rows;
        for (const std::int64_t n : rowNumbers())
            rows.insert(n);
        EXPECT_EQ(rows, c.kept);
        for (std::size_t i = 0; i < std::size(FiveCellsInside); ++i) {
            const QPoint at = FiveCellsInside[i].at;
            const Color was = unfiltered.pixel(at.x(), at.y());
            // Three outcomes: a dropped cell is grey, a kept one has keptCellColor of its old
            // colour while a filter is active, and without a filter it has exactly its old colour.
            const Color want = c.kept.count(std::int64_t(i + 1)) ? (c.filter.active() ? keptCellColor(was) : was)
                                                                 : DroppedGrey;
            EXPECT_EQ(doc().display().pixel(at.x(), at.y()), want) << "cell " << i + 1;
        }
        EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0);
        const std::optional<double> minMarker = panel().histogram().minMarker();
        if (c.filter.minArea) {
            // Half an area below the limit, on the boundary between whole areas: a minimum of 4 is
            // marked at 3.5, so the bar holding area 4 is on the kept side.
            EXPECT_EQ(minMarker, double(*c.filter.minArea) - 0.5);
        } else {
            EXPECT_FALSE(minMarker);
        }
    }
    EXPECT_EQ(int(dialogs.informations.size()), boxes) << "a filter does not count again";
    EXPECT_TRUE(samePixels(doc().display(), unfiltered));

    // Counting with a filter set: the box and the status bar say the kept.
    setFilter({5, std::nullopt, false});
    count();
    EXPECT_EQ(dialogs.informations.back(), "Quantity of cells is 3");
    EXPECT_EQ(statusText(), "Quantity of cells is 3");
    EXPECT_EQ(leftOutText(), "2 left out");
    // Cell 3 has area 4, just under the minimum of 5, and is painted grey by the count itself,
    // with no change of filter afterwards.
    EXPECT_EQ(doc().display().pixel(10, 5), DroppedGrey);
}

TEST_F(CellsPanelTest, TheSavedPictureHoldsTheGreyButNeverOutlinesOrNumbers)
{
    open(fiveCells());
    count();
    setFilter({std::nullopt, 8, false});
    child<QCheckBox>("ShowNumbers")->setChecked(true);
    selectRow(0);
    ASSERT_FALSE(view()->outline().empty());
    // A maximum of 8 drops cells 4 and 5, and the dropped ones get no number.
    ASSERT_EQ(view()->cellNumbers().size(), 3u);
    zoomTo(4);
    // Needed before the comparison: with the numbers unreadable at this zoom, it would pass
    // without testing that they stay off the image.
    ASSERT_TRUE(view()->numbersReadable());
    // Paints at once instead of waiting for the event loop, so the overlays have been drawn when
    // the pixels are compared.
    view()->repaint();
    EXPECT_EQ(pixelsDifferingFromView(doc().display(), *view()), 0) << "overlays stay off the image";

    const std::string saved = folder.path("saved.png");
    // The answer has to be queued before the action runs, since the dialog asks for it during the
    // trigger.
    dialogs.saveAnswers << QString::fromStdString(saved);
    child<QAction>("Save1")->trigger();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    const Picture written = toPicture(readRaster(saved));
    EXPECT_TRUE(samePixels(written, doc().display()));
    EXPECT_EQ(written.pixel(16, 6), DroppedGrey);
}

TEST_F(CellsPanelTest, NumbersAreLeftOutWhereThereIsNoRoom)
{
    // 400 one-pixel cells on 41 x 41: no room at 1:1, room at 16 times.
    Picture p(41, 41, Black);
    for (int x = 1; x < 41; x += 2)
        for (int y = 1; y < 41; y += 2)
            p.setPixel(x, y, White);
    open(p);
    count();
    child<QCheckBox>("ShowNumbers")->setChecked(true);
    // The view is given the numbers even when there is no room for them; whether they can be read
    // is decided by the zoom, so zooming in needs no new count.
    EXPECT_EQ(view()->cellNumbers().size(), 400u);
    EXPECT_FALSE(view()->numbersReadable());
    zoomTo(16);
    EXPECT_TRUE(view()->numbersReadable());
    child<QCheckBox>("ShowNumbers")->setChecked(false);
    EXPECT_TRUE(view()->cellNumbers().empty());
}

TEST_F(CellsPanelTest, TheLiveCountShowsTheKeptCells)
{
    // Waits with the event loop running, so that timers and results from another thread can
    // arrive; reading the label at once could give the text of the state before. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    const auto live = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->liveCountPending(); }));
        return child<QLabel>("LiveCountPanel")->text();
    };
    // Counted on the interface thread, and away from it over the area limit.
    for (const QSize size : {QSize(40, 30), QSize(1000, 600)}) {
        open(fiveCells(size.width(), size.height()));
        setFilter({});
        ASSERT_EQ(live(), "5 cells");
        setFilter({2, std::nullopt, false});
        // The filter is in force: the count says so.
        EXPECT_EQ(live(), "4 cells (filtered)") << size.width();
        // The 4 x 4 square split into 8 and 4.
        drag({{24, 3}, {24, 12}});
        // The single pixel is out and both parts of the square pass the minimum of 2, so four
        // becomes five. Without the filter it is six.
        EXPECT_EQ(live(), "5 cells (filtered)") << size.width();
        setFilter({});
        EXPECT_EQ(live(), "6 cells") << size.width();
    }
}

// Rows of a CSV file as numbers, the header apart.
std::vector<std::vector<double>> readCsv(const std::string& path, QString* header)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    std::vector<std::vector<double>> rows;
    // Row 0 is the header. Empty parts were skipped, so the newline at the end of the file does
    // not make an extra row, and a file without lines gives no rows and an empty header.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        std::vector<double> row;
        for (const QString& field : lines[i].split(','))
            row.push_back(field.toDouble());
        rows.push_back(row);
    }
    *header = lines.value(0);
    return rows;
}

TEST_F(CellsPanelTest, ExportWritesTheKeptCellsAndACancelWritesNothing)
{
    open(fiveCells());
    count();
    setFilter({std::nullopt, std::nullopt, true});
    panel().table().sortByColumn(CellsModel::Area, Qt::DescendingOrder);

    const QStringList before = QDir(QString::fromStdString(folder.path(""))).entryList(QDir::Files);
    // No answer is queued, which stands for cancelling the dialog: the folder's files must be the
    // same and no error may appear.
    child<QPushButton>("ExportCsv")->click();
    EXPECT_EQ(QDir(QString::fromStdString(folder.path(""))).entryList(QDir::Files), before);
    EXPECT_TRUE(dialogs.errors.isEmpty());

    const std::string path = folder.path("cells"); // ".csv" is added
    dialogs.exportCsvAnswers << QString::fromStdString(path);
    child<QPushButton>("ExportCsv")->click();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    QString header;
    const std::vector<std::vector<double>> rows = readCsv(path + ".csv", &header);
    EXPECT_EQ(header, QString::fromStdString(cellsCsvHeader(false)).trimmed());
    ASSERT_EQ(rows.size(), 4u);
    // In number order, whatever the table's.
    for (const std::vector<double>& row : rows) {
        ASSERT_EQ(row.size(), 10u);
        // Finds the cell by the number in the first field, because the table is sorted by area
        // here. A negative row would mean that the file holds a cell the filter left out.
        const int tableRow = model().rowOf(std::int64_t(row[0]));
        ASSERT_GE(tableRow, 0) << row[0];
        const CellRecord& cell = model().cellAt(tableRow);
        EXPECT_EQ(row[1], double(cell.area));
        // Half a unit of the third decimal, the most that rounding to three decimals can change.
        EXPECT_NEAR(row[2], cell.centroidX, 0.0005);
        EXPECT_NEAR(row[3], cell.centroidY, 0.0005);
        EXPECT_EQ(row[4], cell.xMin);
        EXPECT_EQ(row[7], cell.yMax);
        EXPECT_EQ(row[8], double(cell.perimeter));
        EXPECT_EQ(row[9], 0.0);
    }
    // Vectors compare by their first field first, and the cell numbers differ, so this checks the
    // order of the numbers.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));

    // A folder that is not there: the error is shown.
    dialogs.exportCsvAnswers << QString::fromStdString(folder.path("missing/cells.csv"));
    child<QPushButton>("ExportCsv")->click();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("missing")) << dialogs.errors[0].toStdString();
}

TEST(AreaBins, EveryAreaFallsInOneBinOfWholeAreas)
{
    // A bins value of 0 means that the number of bins is not checked exactly, just against the
    // upper limit.
    struct Case {
        std::vector<std::int64_t> areas;
        bool logarithmic;
        std::size_t bins;
    };
    std::vector<std::int64_t> wide;
    // Grows by about half each time in whole numbers: 1, 2, 4, 7, 11, 17. The 300 sevens added
    // below put most of the weight on one area.
    for (std::int64_t a = 1; a <= 100000; a = a * 3 / 2 + 1)
        wide.push_back(a);
    for (int i = 0; i < 300; ++i)
        wide.push_back(7);
    std::vector<std::int64_t> narrow(500);
    std::iota(narrow.begin(), narrow.end(), 1000);
    // The limit is 2 n^(1/3) rounded up. Four areas give 3.17, so 4 bins; two give 2.52, so 3; and
    // the 500 of narrow give 15.87, so 16. The scale turns logarithmic when the largest area is
    // 100 times the smallest, which 99 just misses.
    const Case cases[] = {
        {{7}, false, 1},
        {{3, 5, 5, 9}, false, 4},    // 2 n^(1/3) bins, two areas wide
        {{1, 99}, false, 3},         // under two decades: equal bins
        {{1, 100}, true, 0},         // two decades
        {wide, true, 0},
        {narrow, false, 16},
    };
    for (const Case& c : cases) {
        const AreaBins bins = areaBins(c.areas);
        EXPECT_EQ(bins.logarithmic, c.logarithmic) << c.areas.size();
        ASSERT_EQ(bins.edges.size(), bins.counts.size() + 1);
        if (c.bins) {
            EXPECT_EQ(bins.counts.size(), c.bins) << c.areas.front();
        }
        EXPECT_LE(double(bins.counts.size()), std::ceil(2 * std::cbrt(double(c.areas.size()))));
        for (std::size_t i = 0; i + 1 < bins.edges.size(); ++i) {
            // A bin narrower than one area could hold no whole number and would stand empty among
            // full ones. With edges at halves no area lies on an edge, so its bin is never in
            // doubt.
            EXPECT_GE(bins.edges[i + 1] - bins.edges[i], 1.0);
            EXPECT_EQ(bins.edges[i] - std::floor(bins.edges[i]), 0.5) << "between whole areas";
        }
        // Counted again by the edges.
        std::vector<std::uint64_t> counts(bins.counts.size(), 0);
        // Slow but independent of how areaBins sorts its input. An area beyond the outer edges
        // would be counted nowhere here and make the totals differ.
        for (const std::int64_t a : c.areas)
            for (std::size_t i = 0; i < counts.size(); ++i)
                if (bins.edges[i] <= double(a) && double(a) < bins.edges[i + 1])
                    ++counts[i];
        EXPECT_EQ(counts, bins.counts);
    }
}

// The area axis reads as a ruler: a few distinct round labels spanning the
// areas, never 10058 / 10059 / 10059 for two cells.
TEST(AreaAxis, SpansTheAreasWithAFewRoundLabels)
{
    // The bounds end in .5 like the bin edges: 6.5 to 7.5 is the single area 7, and 10057.5 to
    // 10059.5 holds two areas.
    const std::pair<double, double> cases[] = {
        {10057.5, 10059.5}, {0.5, 1.5}, {6.5, 7.5}, {3.5, 250.5}, {999.5, 1499.5}, {0.5, 123456.5}};
    for (const auto& [low, high] : cases) {
        SCOPED_TRACE(low);
        const AreaAxis axis = areaAxis(low, high);
        EXPECT_LE(axis.min, low);
        EXPECT_GE(axis.max, high);
        EXPECT_GE(axis.max - axis.min, 10) << "one or two areas get room around them";
        EXPECT_GE(axis.min, 0);
        double power = 1;
        // Finds the largest power of ten not above the step: for 500 it stops at 100, which leaves
        // 5. A step below 1 would leave power at 1 and fail the next check, so labels are whole
        // numbers.
        while (power * 10 <= axis.step)
            power *= 10;
        const double leading = axis.step / power;
        EXPECT_TRUE(leading == 1 || leading == 2 || leading == 5) << axis.step;
        // Both ends carry a label, hence the one added: 0 to 150 in steps of 50 has four.
        const double labels = (axis.max - axis.min) / axis.step + 1;
        EXPECT_GE(labels, 2);
        EXPECT_LE(labels, 4);
        // The ends are multiples of the step, so labels counted from the lower end are round and
        // the last one falls exactly on the upper end.
        EXPECT_EQ(std::fmod(axis.min, axis.step), 0);
        EXPECT_EQ(std::fmod(axis.max, axis.step), 0);
    }
}
