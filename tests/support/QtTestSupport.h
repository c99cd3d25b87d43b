#pragma once
// Helpers of the GUI test folders; QtTestEnvironment.cpp beside this file joins each of their
// binaries with the one application object.

#include "tests/support/Patience.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

// Runs the event loop until the condition holds or the time is up; whether it holds. The
// time is a bound only a hang reaches, not a busy machine.
inline bool RunEventsUntil(const std::function<bool()>& condition,
                           int timeoutMs = 20000 * TestSupport::sanitizerSlowdown)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The pages of a PDF file as a printer wrote it; -1 when it cannot be read.
inline int PdfPages(const QString& file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = pdf.readAll();
    int pages = 0;
    for (qsizetype at = data.indexOf("/Type /Page"); at >= 0; at = data.indexOf("/Type /Page", at + 1))
        if (at + 11 < data.size() && data[at + 11] != 's')
            ++pages;
    return pages;
}

// Where a modal dialog came up: its owner and what keeps it above its owner.
struct T_OpenedDialog
{
    QString className;
    QPointer<QWidget> parent;
    QPointer<QWindow> transientParent;
    bool staysOnTop{false};
};

// Runs the call; the first modal dialog it opens is noted and rejected as soon as it is shown.
inline T_OpenedDialog FirstModalDialog(const std::function<void()>& call)
{
    T_OpenedDialog opened;
    QWidget* const before = QApplication::activeModalWidget();
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout,
                     [&]
                     {
                         auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                         if (!dialog || dialog == before)
                             return;
                         look.stop();
                         opened.className = dialog->metaObject()->className();
                         opened.parent = dialog->parentWidget();
                         opened.transientParent =
                             dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
                         opened.staysOnTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                         dialog->reject();
                     });
    look.start();
    call();
    return opened;
}
