/*
 * Checks two functions that work on plain rectangles, so no window or display is needed.
 * centredClientPos places a client area so that its outer rectangle, frame included, is centred on
 * the owner and then moved onto the screen. frameKeptInside moves an existing frame into an area
 * and shrinks it just where it is larger. Both tests walk a table and print the case's description
 * on a mismatch.
 */
#include "shell/window_placement.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* what;
    QRect ownerFrame;
    QMargins frame;
    QSize client;
    QRect screen;
    QPoint expectedClientPos;
};

const QRect kScreen(0, 0, 800, 600);
const QRect kSecondScreen(1920, 0, 1280, 1024);

// The last row shows both axes: 1800 + (300 - 385) / 2 falls left of 1920 and is moved there,
// while 100 + (200 - 218) / 2 gives 91 and stays.
const PlacementCase kCases[] = {
    {"no frame: centres exactly", {100, 80, 500, 400}, {}, {300, 200}, kScreen, {200, 180}},
    // Outer 310 x 230 centred on the owner's outer rectangle, then the client
    // sits inside its own frame.
    {"frame counts in the outer size", {100, 80, 500, 400}, {5, 25, 5, 5}, {300, 200}, kScreen, {200, 190}},
    {"odd leftover rounds towards the top left", {0, 0, 101, 101}, {}, {50, 50}, kScreen, {25, 25}},
    {"kept off the right and bottom edges", {600, 450, 400, 300}, {}, {300, 200}, kScreen, {500, 400}},
    {"kept off the left and top edges", {-300, -200, 400, 300}, {5, 25, 5, 5}, {300, 200}, kScreen, {5, 25}},
    {"larger than the screen: title bar stays on it", {0, 0, 800, 600}, {5, 25, 5, 5}, {900, 700}, kScreen, {5, 25}},
    {"screen not at the origin", {1800, 100, 300, 200}, {}, {385, 218}, kSecondScreen, {1920, 91}},
};

TEST(CentredClientPos, CentresTheOuterRectangleWithinTheScreen)
{
    for (const PlacementCase& c : kCases)
        EXPECT_EQ(centredClientPos(c.ownerFrame, c.frame, c.client, c.screen), c.expectedClientPos) << c.what;
}

struct KeepInsideCase {
    const char* what;
    QRect frame;
    QRect screen;
    QRect expected;
};

// Size is kept while it fits: a bottom edge at 294 + 758 = 1052 passes 970, so the top becomes 970
// - 758 = 212.
TEST(FrameKeptInside, MovesFirstAndCutsOnlyWhatCannotFit)
{
    const QRect panel(0, 0, 1600, 970); // a 1000-pixel screen less a 30-pixel panel
    const KeepInsideCase cases[] = {
        {"inside: left alone", {100, 100, 700, 500}, panel, {100, 100, 700, 500}},
        {"past the bottom: moved up", {549, 294, 1051, 758}, panel, {549, 212, 1051, 758}},
        {"past the right and bottom: moved up and left", {1200, 700, 600, 400}, panel, {1000, 570, 600, 400}},
        {"taller than the area: moved to the top and cut", {300, 200, 800, 1200}, panel, {300, 0, 800, 970}},
        {"wider and taller: fills the area", {-50, -20, 2000, 1100}, panel, {0, 0, 1600, 970}},
        {"above and left of the area: moved in", {-40, -10, 400, 300}, panel, {0, 0, 400, 300}},
        {"another screen", {1800, 900, 1280, 400}, kSecondScreen, {1920, 624, 1280, 400}},
    };
    for (const KeepInsideCase& c : cases)
        EXPECT_EQ(frameKeptInside(c.frame, c.screen), c.expected) << c.what;
}

}  // namespace
