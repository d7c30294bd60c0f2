// Times one paint of a window-sized part of a 4096 x 4096 picture at each
// zoom: only the exposed picture pixels may be drawn, so the cost follows the
// area shown, not the picture.

#include "shell/picture_view.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

void paintExposed(benchmark::State& state)
{
    const double zoom = double(state.range(0)) / 8;
    static PictureView* view = [] {
        isletrix::Picture picture(4096, 4096);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, isletrix::Color((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFFu);
        auto* v = new PictureView;
        v->setPicture(picture);
        return v;
    }();
    view->setZoom(zoom);
    // An 800 x 600 area in the middle, as the scroll area would expose it.
    const QSize size = view->size();
    const QRect exposed = QRect(size.width() / 2 - 400, size.height() / 2 - 300, 800, 600) & view->rect();
    QImage target(exposed.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        view->render(&target, {}, QRegion(exposed));
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(QStringLiteral("zoom %1, %2 x %3 shown").arg(zoom).arg(exposed.width()).arg(exposed.height())
                       .toStdString());
}

} // namespace

BENCHMARK(paintExposed)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);
