#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where to put a window's client area so that its outer rectangle (client
// plus frame) is centred on the owner's outer rectangle, moved inside the
// screen's available area if it would stick out of it.
QPoint centredClientPos(const QRect& ownerFrame, const QMargins& frame,
                        const QSize& clientSize, const QRect& screen);

// A window's outer rectangle brought inside the screen's available area:
// cut to the area's size where it is larger, then moved up and left (or
// down and right) only as far as needed.
QRect frameKeptInside(const QRect& frame, const QRect& screen);
