/*
 * Gathers clipboard data under a lock and publishes it as one QMimeData. The order is Open,
 * SetData for each format, then Close; nothing reaches the system's clipboard before Close. The
 * open flag and the collected map are shared between threads, and a second Open fails until the
 * first is closed.
 */
#include "platform/forms/PlatformServices.h"

#include "platform/forms/Text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace Forms
{
namespace
{
// The bytes without the terminating zero the system's formats carry.
QByteArray WithoutZero(const std::string& data)
{
    std::size_t size = data.size();
    // Strips all zeros at the end, so "abc" followed by two zeros gives 3 bytes; zeros in the
    // middle stay.
    while (size > 0 && data[size - 1] == '\0')
        --size;
    return QByteArray(data.data(), qsizetype(size));
}

void Publish(QMimeData* mime)
{
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(mime);
}
} // namespace

bool TQtClipboard::Open(Platform::HWND)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    std::lock_guard guard(m_lock);
    if (m_open)
        return false;
    m_open = true;
    m_data.clear();
    return true;
}

bool TQtClipboard::Empty()
{
    std::lock_guard guard(m_lock);
    m_data.clear();
    return m_open;
}

bool TQtClipboard::SetData(Platform::UINT format, const void* data, std::size_t size)
{
    std::lock_guard guard(m_lock);
    if (!m_open)
        return false;
    // The bytes are copied, so the caller may free its buffer; a format set twice keeps the last
    // data.
    m_data[format].assign(static_cast<const char*>(data), size);
    return true;
}

bool TQtClipboard::Close()
{
    std::map<Platform::UINT, std::string> data;
    {
        std::lock_guard guard(m_lock);
        if (!m_open)
            return false;
        m_open = false;
        // Taking the data out lets the conversion and publishing run without the lock, and another
        // Open can start meanwhile.
        data.swap(m_data);
    }
    auto* mime = new QMimeData;
    // The number is given at run time, so it is compared with each format rather than used as a
    // case label.
    const Platform::UINT richText = Platform::RegisterClipboardFormat("Rich Text Format");
    for (const auto& [format, bytes] : data)
    {
        if (format == Platform::CF_TEXT)
            mime->setText(FromBytes(WithoutZero(bytes).toStdString()));
        else if (format == richText)
        {
            mime->setData(QStringLiteral("text/rtf"), WithoutZero(bytes));
            mime->setData(QStringLiteral("application/rtf"), WithoutZero(bytes));
        }
        else
            mime->setData(QStringLiteral("application/x-kov-clipboard-%1").arg(format),
                          QByteArray::fromStdString(bytes));
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
    {
        delete mime;
        return false;
    }
    if (QThread::currentThread() == application->thread())
        Publish(mime);
    else
        // Never waits for the GUI thread, which may itself be waiting for the caller's locks.
        QMetaObject::invokeMethod(
            application, [mime] { Publish(mime); }, Qt::QueuedConnection);
    // From another thread this means the data is queued, not that it is on the clipboard yet.
    return true;
}

} // namespace Forms
