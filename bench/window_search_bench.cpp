// Times the window's Search on an 800 x 600 picture with 250 cells: the count
// with its progress snapshots and forced repaints (after cells 1-50, 100 and
// 200), the result box answered at once, then the final snapshot.

#include "analysis/files/bmp.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"

#include <QApplication>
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
    void information(QWidget*, const QString&) override {}
    void error(QWidget*, const QString& text) override { qFatal("%s", qPrintable(text)); }
    void showAbout(QWidget*) override {}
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
