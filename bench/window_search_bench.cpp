// Times the window's Search on an 800 x 600 picture with 250 cells: the count
// with its progress snapshots and forced repaints (after cells 1-50, 100 and
// 200), the result box answered at once, then the final snapshot. And the
// threshold preview on a 4096 x 4096 colour picture: from a new level to the
// preview on the display (goal: 30 ms or less), with the time the interface
// thread itself spends on it.

#include "analysis/files/bmp.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/threshold_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Answers every box at once.
class SilentDialogs final : public Dialogs {
public:
    QString getOpenPath(QWidget*) override { return {}; }
    QString getSavePath(QWidget*) override { return {}; }
    QString getOpenLinesPath(QWidget*) override { return {}; }
    QString getSaveLinesPath(QWidget*) override { return {}; }
    void information(QWidget*, const QString&) override {}
    void error(QWidget*, const QString& text) override { qFatal("%s", qPrintable(text)); }
    void showAbout(QWidget*) override {}
    int choosePage(QWidget*, const QString&, int) override { return 0; }
    void fileOpened(const QString&) override {}
    void fileSaved(const QString&) override {}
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
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells.bmp"));
    isletrix::writeBmpFile(twoHundredFiftyCells(), path.toStdString());

    SilentDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    form.openPicture(path);
    QApplication::processEvents();
    for (auto _ : state) {
        form.BitBtn1Click();
        QApplication::processEvents(); // the final snapshot's painting
    }
    if (form.search().CellCount() != 250)
        state.SkipWithError("the picture did not count 250 cells");
}
BENCHMARK(WindowSearch800x600With250Cells)->Unit(benchmark::kMillisecond);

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
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("micrograph.bmp"));
    isletrix::writeBmpFile(colourMicrograph(4096), path.toStdString());

    SilentDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    form.openPicture(path);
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
