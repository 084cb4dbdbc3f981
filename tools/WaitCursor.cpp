/*
 * Switches the application's wait cursor, ignoring repeats so that sets and restores pair up on
 * Qt's stack.
 */
#include "tools/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

void CWaitCursor::Show(bool show)
{
    if (show == m_bShown)
        return;
    m_bShown = show;
    if (show)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}
