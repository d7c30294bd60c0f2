#include <QImage>

#include <gtest/gtest.h>

namespace {

// The tool-bar images the main window asks for: 16 x 16 on a transparent
// background (the top-left corner is background in each of them).
TEST(Resources, ToolBarImagesAreSixteenSquareAndTransparent)
{
    for (const char* alias : {":/toolbar/search", ":/toolbar/open", ":/toolbar/save", ":/toolbar/close", ":/toolbar/threshold",
                              ":/toolbar/undo", ":/toolbar/redo", ":/toolbar/erase"}) {
        SCOPED_TRACE(alias);
        const QImage image(QString::fromLatin1(alias));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(16, 16));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
}

TEST(Resources, IconIsBlackWithWhiteBandBlueTopLeftRedBottomRight)
{
    const QImage icon(QStringLiteral(":/icons/isletrix"));
    ASSERT_EQ(icon.size(), QSize(32, 32));
    struct Spot {
        QPoint at;
        QRgb colour;
    };
    const Spot spots[] = {
        {{0, 0}, qRgb(0, 0, 0)},         {{31, 31}, qRgb(0, 0, 0)},  // black square
        {{0, 31}, qRgb(255, 255, 255)},  {{31, 0}, qRgb(255, 255, 255)},
        {{16, 16}, qRgb(255, 255, 255)},                               // the band's course
        {{6, 6}, qRgb(0, 0, 255)},       {{25, 25}, qRgb(255, 0, 0)},
    };
    for (const Spot& spot : spots)
        EXPECT_EQ(icon.pixel(spot.at), spot.colour) << spot.at.x() << "," << spot.at.y();
}

}  // namespace
