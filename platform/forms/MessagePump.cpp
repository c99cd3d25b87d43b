/*
 * Ties the window-message queue to Qt's event loop: a notifier on the queue's descriptor calls
 * Drain when it becomes readable.
 */
#include "platform/forms/MessagePump.h"

#include "platform/win/WindowMessages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

namespace Forms
{

TMessagePump* TMessagePump::ForThisThread()
{
    // Turns null when the application deletes its pump, so a later call makes a new one.
    thread_local QPointer<TMessagePump> pump;
    if (!pump)
    {
        QCoreApplication* application = QCoreApplication::instance();
        const bool applicationThread = application && application->thread() == QThread::currentThread();
        // A QObject and its parent must belong to the same thread.
        pump = new TMessagePump(applicationThread ? application : nullptr);
    }
    return pump;
}

TMessagePump::TMessagePump(QObject* parent)
    : QObject(parent),
      m_notifier(new QSocketNotifier(Platform::MessageQueueDescriptor(), QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
}

TMessagePump::~TMessagePump() = default;

int TMessagePump::Drain()
{
    return Platform::ProcessMessages();
}

} // namespace Forms
