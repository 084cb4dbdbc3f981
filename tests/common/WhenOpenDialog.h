#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

// Runs step on the next modal dialog of type T once it is open, then closes it if the step left
// it open: a failed check leaves the step early, and the dialog must not hang the run.
template<typename T>
void WhenOpenDialog(std::function<void(T *)> step)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        QPointer<T> open(dialog);
        step(dialog);
        if (open && open->isVisible())
            open->reject();
    });
    timer->start();
}
