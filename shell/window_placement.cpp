#include "shell/window_placement.h"

#include <algorithm>

QPoint centredClientPos(const QRect& ownerFrame, const QMargins& frame,
                        const QSize& clientSize, const QRect& screen)
{
    const QSize outer = clientSize.grownBy(frame);
    QPoint topLeft(ownerFrame.x() + (ownerFrame.width() - outer.width()) / 2,
                   ownerFrame.y() + (ownerFrame.height() - outer.height()) / 2);
    // Right and bottom first, so a window larger than the screen keeps its
    // title bar (and the means to move it) on the screen.
    topLeft.setX(std::max(std::min(topLeft.x(), screen.right() + 1 - outer.width()), screen.x()));
    topLeft.setY(std::max(std::min(topLeft.y(), screen.bottom() + 1 - outer.height()), screen.y()));
    return topLeft + QPoint(frame.left(), frame.top());
}

QRect frameKeptInside(const QRect& frame, const QRect& screen)
{
    const QSize size = frame.size().boundedTo(screen.size());
    const int x = std::max(std::min(frame.x(), screen.right() + 1 - size.width()), screen.x());
    const int y = std::max(std::min(frame.y(), screen.bottom() + 1 - size.height()), screen.y());
    return QRect(QPoint(x, y), size);
}
