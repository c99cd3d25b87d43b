#pragma once

#include <QObject>

class QSocketNotifier;

namespace Forms
{

// Drains the GUI thread's window-message queue from the Qt event loop: whenever messages
// are queued for the thread's windows, the loop wakes and hands them to their window
// procedures in order.
class TMessagePump final : public QObject
{
    Q_OBJECT
public:
    // The pump of the calling thread, made on first use after the application exists; it
    // lives as long as the application (or, without one, until the thread ends).
    static TMessagePump* ForThisThread();

    explicit TMessagePump(QObject* parent = nullptr);
    ~TMessagePump() override;

    // Handles what is queued now; the number of messages handled.
    int Drain();

private:
    QSocketNotifier* m_notifier;
};

} // namespace Forms
