/*
 * Drives the main window as a user would, by triggering its named commands and sending mouse
 * events to the picture view. Dialogs are answered from queues, so an answer must be queued before
 * the command that asks for it. What happened is then read from the recorded messages, the status
 * bar and the view's image.
 */
#include "window_fixture.h"

#include "analysis/files/bmp.h"

#include <QAction>
#include <QLabel>
#include <QSettings>
#include <QTest>

using namespace isletrix;

void FakeDialogs::information(QWidget*, const QString& text)
{
    informations << text;
    // An empty std::function throws when called, hence the check. The text is recorded first, so
    // the hook already finds it in the list.
    if (onInformation)
        onInformation(text);
}

std::string PictureFolder::path(const std::string& name) const
{
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

std::string PictureFolder::write(const std::string& name, const Picture& picture) const
{
    const std::string file = path(name);
    writeBmpFile(picture, file);
    return file;
}

// The comma operator clears the saved settings before the form is built, so nothing left by an
// earlier test reaches it. The form takes `dialogs`, which is declared before it and so outlives
// it.
WindowTest::WindowTest() : form((QSettings().clear(), std::make_unique<TForm1>(dialogs)))
{
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

void WindowTest::open(const Picture& picture, const std::string& name)
{
    openPath(folder.write(name, picture));
}

void WindowTest::openPath(const std::string& path)
{
    dialogs.openAnswers << QString::fromStdString(path);
    form->findChild<QAction*>(QStringLiteral("Open1"))->trigger();
}

void WindowTest::count()
{
    form->findChild<QAction*>(QStringLiteral("Search1"))->trigger();
}

void WindowTest::drag(const std::vector<QPoint>& points, Qt::MouseButton button)
{
    // There must be at least one point, as front() and back() are undefined on an empty vector.
    QTest::mousePress(view(), button, {}, points.front());
    for (const QPoint& p : points)
        QTest::mouseMove(view(), p);
    QTest::mouseRelease(view(), button, {}, points.back());
}

void WindowTest::hover(QPoint point)
{
    QTest::mouseMove(view(), point);
}

PictureView* WindowTest::view() const
{
    return form->findChild<PictureView*>(QStringLiteral("Image1view"));
}

QString WindowTest::statusText() const
{
    return form->findChild<QLabel*>(QStringLiteral("StatusBar1Panel"))->text();
}

int pixelsDifferingFromView(const Picture& picture, const PictureView& view)
{
    const QImage& image = view.image();
    if (image.width() != picture.width() || image.height() != picture.height())
        return -1;
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Color c = picture.pixel(x, y);
            // qRgb() sets alpha to 255, so a pixel that isn't opaque counts as differing too.
            differing += image.pixel(x, y) != qRgb(redOf(c), greenOf(c), blueOf(c));
        }
    return differing;
}
