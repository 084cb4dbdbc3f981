/*
 * Paints or shows one fixed line of text where a pane has no content.
 */
#include "app/EmptyPanes.h"

#include <QPainter>

void CEmptyAwareList::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so the text lies on top of the finished background.
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(4, 4, -4, -4), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromLatin1(EMPTY_PANE_TEXT));
}

CEmptyPanel::CEmptyPanel(QWidget *parent)
    : QLabel(QString::fromLatin1(EMPTY_PANE_TEXT), parent)
{
    setAlignment(Qt::AlignCenter);
}
