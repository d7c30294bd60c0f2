// Times the window's Search on an 800 x 600 picture with 250 cells: the count
// with its progress snapshots and forced repaints (after cells 1-50, 100 and
// 200), the result box answered at once, then the final snapshot. And the
// threshold preview on a 4096 x 4096 colour picture: from a new level to the
// preview on the display (goal: 30 ms or less), with the time the interface
// thread itself spends on it. And the live count after a stroke: on an
// 800 x 600 picture with 2000 cells from the mouse release to the panel's new
// text (goal: 5 ms or less), and on a 4096 x 4096 picture the longest time
// the interface thread is held by it (goal: 16 ms or less).
// And a 4096 x 4096 micrograph of 4,000 nuclei: opened with the recipe on
// (to the picture shown, and to its preview and live count), and Search
// under a threshold and under the recipe (to the result box), each with the
// longest time the interface thread was held (goal: 100 ms or less) and
// beside isletrix-count's whole-process time for the same file (goal: the
// box within twice that).

#include "analysis/files/bmp.h"
#include "silent_dialogs.h"
#include "shell/main_window.h"
#include "shell/threshold_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QDoubleSpinBox>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A shown main window with `picture` opened from a file of its own.
struct OpenWindow {
    explicit OpenWindow(const isletrix::Picture& picture)
    {
        const QString path = dir.filePath(QStringLiteral("picture.bmp"));
        isletrix::writeBmpFile(picture, path.toStdString());
        form.show();
        form.openPicture(path);
        // A file over 1 MiB is read off the interface thread.
        while (form.openPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    SilentDialogs dialogs;
    TForm1 form{dialogs};
};

// 250 white squares of 20 x 20 on grey, 25 across and 10 down.
isletrix::Picture twoHundredFiftyCells()
{
    isletrix::Picture p(800, 600, 0x606060);
    for (int cell = 0; cell < 250; ++cell) {
        const int left = 6 + (cell % 25) * 32, top = 10 + (cell / 25) * 58;
        for (int y = top; y < top + 20; ++y)
            for (int x = left; x < left + 20; ++x)
                p.setPixel(x, y, isletrix::White);
    }
    return p;
}

void WindowSearch800x600With250Cells(benchmark::State& state)
{
    OpenWindow window(twoHundredFiftyCells());
    TForm1& form = window.form;
    for (auto _ : state) {
        form.BitBtn1Click();
        QApplication::processEvents(); // the final snapshot's painting
    }
    if (form.search().CellCount() != 250)
        state.SkipWithError("the picture did not count 250 cells");
}
BENCHMARK(WindowSearch800x600With250Cells)->Unit(benchmark::kMillisecond);

// A micrograph-sized count through "Count pictures of any size": 4096 x 4096
// with 4,096 cells, so 90 progress snapshots of 64 MiB each.
void WindowSearch4096With4096Cells(benchmark::State& state)
{
    isletrix::Picture p(4096, 4096, 0x606060);
    for (int y = 0; y < 4096; ++y)
        for (int x = 0; x < 4096; ++x)
            if (x % 64 > 8 && y % 64 > 8)
                p.setPixel(x, y, isletrix::White);
    OpenWindow window(p);
    TForm1& form = window.form;
    form.findChild<QAction*>(QStringLiteral("AnySize1"))->setChecked(true);
    QApplication::processEvents();
    for (auto _ : state) {
        form.BitBtn1Click();
        while (form.searchPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
    }
    if (form.search().CellCount() != 4096)
        state.SkipWithError("the picture did not count 4096 cells");
}
BENCHMARK(WindowSearch4096With4096Cells)->Unit(benchmark::kMillisecond)->Iterations(2);

// Discs of 40 levels brighter than a graded ground, in every channel.
isletrix::Picture colourMicrograph(int side)
{
    isletrix::Picture p(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dx = x % 64 - 32, dy = y % 64 - 32;
            const int base = 40 + (x * 7 + y * 3) % 60 + (dx * dx + dy * dy < 400 ? 100 : 0);
            p.setPixel(x, y, isletrix::rgb(std::uint8_t(base), std::uint8_t(base + 20), std::uint8_t(base - 20)));
        }
    return p;
}

void WindowThresholdPreview4096(benchmark::State& state)
{
    OpenWindow window(colourMicrograph(4096));
    TForm1& form = window.form;
    form.findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(true);
    auto* automatic = form.thresholdPanel().findChild<QCheckBox*>(QStringLiteral("AutomaticLevel"));
    auto* level = form.thresholdPanel().findChild<QSpinBox*>(QStringLiteral("LevelSpin"));
    automatic->setChecked(false);
    const auto settle = [&] {
        while (form.previewPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
    };
    settle();
    int value = 120;
    double interfaceMs = 0;
    for (auto _ : state) {
        value = value == 120 ? 121 : 120;
        QElapsedTimer onInterface;
        onInterface.start();
        level->setValue(value);
        interfaceMs += double(onInterface.nsecsElapsed()) / 1e6;
        settle();
    }
    state.counters["interface_ms"] = benchmark::Counter(interfaceMs / double(state.iterations()));
}
BENCHMARK(WindowThresholdPreview4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2000 white squares of 10 x 10 on grey, 50 across and 40 down.
isletrix::Picture twoThousandCells()
{
    isletrix::Picture p(800, 600, 0x606060);
    for (int cell = 0; cell < 2000; ++cell) {
        const int left = 3 + (cell % 50) * 16, top = 2 + (cell / 50) * 15;
        for (int y = top; y < top + 10; ++y)
            for (int x = left; x < left + 10; ++x)
                p.setPixel(x, y, isletrix::White);
    }
    return p;
}

void sendMouse(QWidget* view, QEvent::Type type, QPoint at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// A stroke down a column splitting cells, then (untimed) its undo. The
// release runs the count and sets the panel's text before it returns on
// pictures the window counts; on bigger ones it only starts the count.
struct StrokeTimer {
    TForm1& form;
    QWidget* view;
    QLabel* panel;
    QAction* undo;
    int x = 0;

    double releaseMs(int height)
    {
        sendMouse(view, QEvent::MouseButtonPress, {x, 0});
        sendMouse(view, QEvent::MouseMove, {x, height - 1});
        QElapsedTimer timer;
        timer.start();
        sendMouse(view, QEvent::MouseButtonRelease, {x, height - 1});
        return double(timer.nsecsElapsed()) / 1e6;
    }
};

void WindowLiveCountAfterStroke800x600With2000Cells(benchmark::State& state)
{
    OpenWindow window(twoThousandCells());
    TForm1& form = window.form;
    StrokeTimer stroke{form, form.findChild<QWidget*>(QStringLiteral("Image1view")),
                       form.findChild<QLabel*>(QStringLiteral("LiveCountPanel")),
                       form.findChild<QAction*>(QStringLiteral("Undo1")), 0};
    if (stroke.panel->text() != QStringLiteral("2000 cells"))
        state.SkipWithError("the picture did not count 2000 cells");
    int column = 0;
    for (auto _ : state) {
        stroke.x = 8 + 16 * (column++ % 50); // through a column of 40 cells
        const double ms = stroke.releaseMs(600);
        state.SetIterationTime(ms / 1000);
        if (stroke.panel->text() != QStringLiteral("2040 cells"))
            state.SkipWithError(qPrintable(QStringLiteral("stroke counted ") + stroke.panel->text()));
        stroke.undo->trigger();
    }
}
BENCHMARK(WindowLiveCountAfterStroke800x600With2000Cells)->Unit(benchmark::kMillisecond)->UseManualTime();

// The stroke's release on the interface thread, and separately the longest
// single event handled there until the count shows (the result arriving).
void WindowLiveCountAfterStroke4096(benchmark::State& state)
{
    OpenWindow window(colourMicrograph(4096));
    TForm1& form = window.form;
    StrokeTimer stroke{form, form.findChild<QWidget*>(QStringLiteral("Image1view")),
                       form.findChild<QLabel*>(QStringLiteral("LiveCountPanel")),
                       form.findChild<QAction*>(QStringLiteral("Undo1")), 0};
    double longestMs = 0;
    double releaseMs = 0;
    const auto settle = [&] {
        // Polled without waiting inside, so each call times only the
        // handling of what had arrived.
        while (form.liveCountPending() || stroke.panel->text().isEmpty()) {
            QThread::usleep(200);
            QElapsedTimer handling;
            handling.start();
            QApplication::processEvents();
            longestMs = std::max(longestMs, double(handling.nsecsElapsed()) / 1e6);
        }
    };
    settle();
    longestMs = 0;
    int column = 0;
    for (auto _ : state) {
        stroke.x = 100 + 37 * (column++ % 100);
        const double release = stroke.releaseMs(4096);
        releaseMs += release;
        longestMs = std::max(longestMs, release);
        settle();
        state.PauseTiming();
        stroke.undo->trigger();
        settle();
        state.ResumeTiming();
    }
    state.counters["interface_longest_ms"] = benchmark::Counter(longestMs);
    state.counters["release_ms"] = benchmark::Counter(releaseMs / double(state.iterations()));
}
BENCHMARK(WindowLiveCountAfterStroke4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A 4096 x 4096 grey micrograph (grey as RGB) of 4,000 round nuclei of
// radius 10 to 18 with soft edges, one to a square of 64 on a noisy ground,
// written as a BMP (48 MiB) as bench/make_big_nuclei.py writes them.
constexpr int BigSide = 4096;
constexpr int BigNuclei = 4000;

const QString& bigNucleiFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("nuclei4096.bmp"));
        std::vector<std::uint8_t> grey(std::size_t(BigSide) * BigSide);
        std::uint32_t state = 2026;
        const auto random = [&] {
            state = state * 1664525u + 1013904223u;
            return double(state >> 8) / double(1 << 24);
        };
        for (int y = 0; y < BigSide; ++y)
            for (int x = 0; x < BigSide; ++x)
                grey[std::size_t(y) * BigSide + x] = std::uint8_t(15 + 20 * x / BigSide + 6 * random());
        for (int n = 0; n < BigNuclei; ++n) {
            const double radius = 10 + 8 * random();
            const double cx = (n % 64) * 64 + 32 + (random() - 0.5) * 2 * (30 - radius);
            const double cy = (n / 64) * 64 + 32 + (random() - 0.5) * 2 * (30 - radius);
            const double bright = 100 + 100 * random();
            for (int y = int(cy - radius - 2); y <= int(cy + radius + 2); ++y)
                for (int x = int(cx - radius - 2); x <= int(cx + radius + 2); ++x) {
                    const double edge = std::clamp((radius - std::hypot(x - cx, y - cy)) / 1.5 + 0.5, 0.0, 1.0);
                    std::uint8_t& v = grey[std::size_t(y) * BigSide + x];
                    v = std::uint8_t(std::min(255.0, v + edge * bright));
                }
        }
        isletrix::Picture p(BigSide, BigSide);
        for (int y = 0; y < BigSide; ++y)
            for (int x = 0; x < BigSide; ++x) {
                const std::uint8_t v = grey[std::size_t(y) * BigSide + x];
                p.setPixel(x, y, isletrix::rgb(v, v, v));
            }
        isletrix::writeBmpFile(p, file.toStdString());
        return file;
    }();
    return path;
}

// isletrix-count's whole run on the file, from start to exit, in ms; its
// last line in `printed`.
double commandLineMs(const QStringList& options, QString& printed)
{
    QProcess program;
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(ISLETRIX_COUNT_PATH), options + QStringList{bigNucleiFile()});
    program.waitForFinished(-1);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    printed = QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), -1);
    return ms;
}

// Handles events until `done`, timing each pass of the event loop: the
// longest is the longest the interface thread was held.
template <class Done>
void pollUntil(Done done, double& longestMs)
{
    while (!done()) {
        QThread::usleep(200);
        QElapsedTimer handling;
        handling.start();
        QApplication::processEvents();
        longestMs = std::max(longestMs, double(handling.nsecsElapsed()) / 1e6);
    }
}

// The window with the threshold on, under the recipe when `recipe`.
void thresholdOn(TForm1& form, bool recipe)
{
    form.findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(true);
    if (recipe) {
        form.thresholdPanel().findChild<QDoubleSpinBox*>(QStringLiteral("DiameterMax"))->setValue(40);
        form.thresholdPanel().findChild<QDoubleSpinBox*>(QStringLiteral("DiameterMin"))->setValue(16);
        form.thresholdPanel().findChild<QGroupBox*>(QStringLiteral("DiameterGroup"))->setChecked(true);
    }
}

bool settled(const TForm1& form)
{
    return !form.openPending() && !form.previewPending() && !form.liveCountPending() && !form.searchPending();
}

// Open with the recipe on: to the picture shown, then to its preview and
// live count; an 800 x 600 picture is opened between runs.
void WindowOpen4096With4000NucleiUnderTheRecipe(benchmark::State& state)
{
    const QString& big = bigNucleiFile(); // written before the timing
    OpenWindow window(twoHundredFiftyCells());
    TForm1& form = window.form;
    thresholdOn(form, true);
    double longestMs = 0, worstMs = 0, shownMs = 0, readyMs = 0;
    pollUntil([&] { return settled(form); }, longestMs);
    for (auto _ : state) {
        longestMs = 0;
        QElapsedTimer timer;
        timer.start();
        form.openPicture(big);
        longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
        pollUntil([&] { return !form.openPending(); }, longestMs);
        shownMs += double(timer.nsecsElapsed()) / 1e6;
        pollUntil([&] { return settled(form); }, longestMs);
        readyMs += double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        worstMs = std::max(worstMs, longestMs);
        state.PauseTiming();
        form.openPicture(window.dir.filePath(QStringLiteral("picture.bmp")));
        pollUntil([&] { return settled(form); }, longestMs);
        state.ResumeTiming();
    }
    if (form.document().PictureFileName() != window.dir.filePath(QStringLiteral("picture.bmp")).toStdString())
        state.SkipWithError("the picture did not open");
    state.counters["interface_longest_ms"] = worstMs;
    state.counters["shown_ms"] = shownMs / double(state.iterations());
    state.counters["ready_ms"] = readyMs / double(state.iterations());
}
BENCHMARK(WindowOpen4096With4000NucleiUnderTheRecipe)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Search to the result box under a threshold (recipe: under the recipe),
// with isletrix-count's run on the same file beside it.
void WindowSearch4096With4000Nuclei(benchmark::State& state)
{
    const bool recipe = state.range(0) != 0;
    OpenWindow window(twoHundredFiftyCells());
    TForm1& form = window.form;
    thresholdOn(form, recipe);
    form.openPicture(bigNucleiFile());
    double longestMs = 0;
    pollUntil([&] { return settled(form); }, longestMs);
    bool boxShown = false;
    window.dialogs.onResult = [&] { boxShown = true; };
    double commandMs = 0;
    QStringList options{QStringLiteral("--threshold"), QStringLiteral("auto")};
    if (recipe)
        options << QStringLiteral("--diameter") << QStringLiteral("16-40");
    QString printed;
    longestMs = 0;
    for (auto _ : state) {
        boxShown = false;
        QElapsedTimer timer;
        timer.start();
        form.findChild<QAction*>(QStringLiteral("Search1"))->trigger();
        longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
        pollUntil([&] { return boxShown; }, longestMs);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        pollUntil([&] { return settled(form); }, longestMs);
        state.PauseTiming();
        commandMs += commandLineMs(options, printed);
        state.ResumeTiming();
    }
    const QString counted = QStringLiteral("Quantity of cells is %1").arg(form.search().CellCount());
    if (printed != counted)
        state.SkipWithError(qPrintable(QStringLiteral("the window says ") + counted + QStringLiteral(", isletrix-count ")
                                       + printed));
    state.counters["cells"] = double(form.search().CellCount());
    state.counters["interface_longest_ms"] = longestMs;
    state.counters["command_line_ms"] = commandMs / double(state.iterations());
}
BENCHMARK(WindowSearch4096With4000Nuclei)
    ->ArgName("recipe")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace
