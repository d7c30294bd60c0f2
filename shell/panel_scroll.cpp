/*
 * Scrolls a panel vertically only, taking its width from the panel and telling the layout when the
 * panel's own needs change.
 */
#include "panel_scroll.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

PanelScroll::PanelScroll(QWidget* panel, const QString& name)
{
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(panel);
    // Its width follows what the panel comes to show.
    panel->installEventFilter(this);
}

int PanelScroll::barWidth() const
{
    // Reserved even while the bar is hidden, since the panel cannot be scrolled sideways.
    return verticalScrollBar()->sizeHint().width();
}

QSize PanelScroll::sizeHint() const
{
    const QSize hint = widget()->sizeHint();
    return {std::max(hint.width(), widget()->minimumSizeHint().width()) + barWidth(), hint.height()};
}

QSize PanelScroll::minimumSizeHint() const
{
    // The height is the scroll area's own, so a dock can be shorter than its panel.
    return {widget()->minimumSizeHint().width() + barWidth(), QScrollArea::minimumSizeHint().height()};
}

bool PanelScroll::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
