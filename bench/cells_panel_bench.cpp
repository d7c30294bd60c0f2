// The Cells panel after a count of 250,000 cells (a 1001 x 1001 picture of
// one-pixel cells, counted through "Count pictures of any size"), offscreen
// with the panel open. Timed: from the count's end (its result box) until
// the window answers input again, i.e. a zero timer posted then fires (goal:
// 100 ms or less); a filter change, from the click on "Exclude cells on the
// edges" until the same; and sorting the table by area with every row
// selected.

#include "analysis/files/bmp.h"
#include "shell/cells_model.h"
#include "shell/cells_panel.h"
#include "silent_dialogs.h"
#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTableView>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// Times from start() until a zero timer posted then has fired.
struct AnswerTimer {
    QElapsedTimer clock;
    bool answered = false;
    double ms = 0;

    void start()
    {
        answered = false;
        clock.start();
        QTimer::singleShot(0, [this] {
            ms = double(clock.nsecsElapsed()) / 1e6;
            answered = true;
        });
    }
    void wait()
    {
        while (!answered)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

constexpr int Side = 1001;
constexpr std::int64_t Cells = 250000;

struct CountedWindow {
    CountedWindow()
    {
        isletrix::Picture p(Side, Side, isletrix::Black);
        for (int y = 1; y < Side - 1; y += 2)
            for (int x = 1; x < Side - 1; x += 2)
                p.setPixel(x, y, isletrix::White);
        const QString path = dir.filePath(QStringLiteral("cells.bmp"));
        isletrix::writeBmpFile(p, path.toStdString());
        form.show();
        form.openPicture(path);
        // Read off the interface thread: over 1 MiB.
        while (form.openPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        form.findChild<QAction*>(QStringLiteral("AnySize1"))->setChecked(true);
        form.findChild<QAction*>(QStringLiteral("CellsPanel1"))->setChecked(true);
        QApplication::processEvents();
    }

    // Search to its end: past the limit it counts off the interface thread.
    void search()
    {
        form.BitBtn1Click();
        while (form.searchPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    SilentDialogs dialogs;
    TForm1 form{dialogs};
};

void CellsPanelAfterCount250k(benchmark::State& state)
{
    CountedWindow window;
    AnswerTimer timer;
    window.dialogs.onResult = [&] { timer.start(); };
    double worst = 0;
    for (auto _ : state) {
        window.search();
        timer.wait();
        state.SetIterationTime(timer.ms / 1000);
        worst = std::max(worst, timer.ms);
    }
    if (window.form.cellsPanel().model().rowCount() != Cells)
        state.SkipWithError("the panel does not hold 250,000 cells");
    state.counters["worst_ms"] = benchmark::Counter(worst);
}
BENCHMARK(CellsPanelAfterCount250k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void CellsFilterChange250k(benchmark::State& state)
{
    CountedWindow window;
    window.search();
    auto* edges = window.form.cellsPanel().findChild<QCheckBox*>(QStringLiteral("ExcludeEdges"));
    AnswerTimer timer;
    double worst = 0;
    for (auto _ : state) {
        timer.start();
        edges->click();
        timer.wait();
        state.SetIterationTime(timer.ms / 1000);
        worst = std::max(worst, timer.ms);
    }
    // Every click toggles: 250,000 cells, or those off the edge.
    const int rows = window.form.cellsPanel().model().rowCount();
    if (rows != Cells && rows != Cells - 4 * 499)
        state.SkipWithError("the filter did not leave out the edge cells");
    state.counters["worst_ms"] = benchmark::Counter(worst);
}
BENCHMARK(CellsFilterChange250k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void CellsSortAllSelected250k(benchmark::State& state)
{
    CountedWindow window;
    window.search();
    QTableView& table = window.form.cellsPanel().table();
    table.selectAll();
    AnswerTimer timer;
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        timer.start();
        table.sortByColumn(CellsModel::Area, order);
        timer.wait();
        state.SetIterationTime(timer.ms / 1000);
    }
    if (window.form.cellsPanel().selectedCells().size() != std::size_t(Cells))
        state.SkipWithError("the selection was lost");
}
BENCHMARK(CellsSortAllSelected250k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

} // namespace
