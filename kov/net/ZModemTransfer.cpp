/*
 * Drives a TZModem engine for one outgoing file or for a series of incoming ones, carrying bytes
 * between the engine and the host's buffers. Execute feeds received bytes in through DataInd; the
 * engine answers through its message queue, whose static handler finds the transfer by the queue's
 * owner, fills the transmit buffer, opens offered files and settles the result. The sender holds
 * DataAck back until Execute is called with the link ready, while the receiver gives it at once.
 * Both destructors stop the queue before anything its handler uses goes away.
 */
#include "kov/net/ZModemTransfer.h"

#include "kov/runtime/MessageQueue.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KovLibrary
{
namespace
{
// Stops the engine's messages, waits for a delivery in progress, then lets the engine and
// the queue go in that order.
void Teardown(TMessageQueue* queue, std::unique_ptr<TZModem>& engine)
{
    TMessageScheduler* scheduler = queue->Scheduler();
    scheduler->Disable(queue);
    {
        // The empty scope is only a wait: once the lock has been held, no handler is still working
        // with the engine that is reset next.
        TLockGuard run(queue->RunLock());
    }
    engine.reset();
    scheduler->DeleteMessageQueue(queue);
}
} // namespace

// ---- sender ----

TZmodemTransfer::TZmodemTransfer(const char* path, const T_ZModemSettings& settings)
    : TBaseClass(className), TFileTransfer(path)
{
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    // The owner is set before the engine exists, because MessageHandler drops a message whose
    // owner is not a TZmodemTransfer.
    m_queue->SetOwner(this);
    m_engine = std::make_unique<TZModem>(m_queue, settings);
}

TZmodemTransfer::~TZmodemTransfer()
{
    Teardown(m_queue, m_engine);
}

void TZmodemTransfer::Execute(bool ready)
{
    // The first call only starts the session and leaves buffered input for the next one. Without
    // an open file it finishes at once, with m_succeeded still false.
    if (!m_started)
    {
        m_started = true;
        if (!m_file)
        {
            m_finished = true;
            return;
        }
        m_readyToSend = true;
        m_engine->StartDownload(m_file, m_path);
        return;
    }
    if (m_finished)
        return;
    while (m_inBuffer.Count() > 0)
    {
        m_engine->DataInd(m_inBuffer.Data(), static_cast<unsigned short>(m_inBuffer.Len()));
        m_inBuffer.Remove();
    }
    // A SEND message clears m_readyToSend and this sets it again, so repeated calls with a ready
    // link don't acknowledge the same block twice.
    if (!m_readyToSend && ready)
    {
        m_readyToSend = true;
        m_engine->DataAck();
    }
}

void TZmodemTransfer::MessageHandler(TMessage* message)
{
    auto* self = dynamic_cast<TZmodemTransfer*>(message->Owner());
    if (!self)
        return;
    switch (message->id)
    {
    case MSG_ZMODEM_END:
        // The first END decides the result; a later one can't overturn it.
        if (!self->m_finished)
            self->m_succeeded = message->param == 1;
        self->m_finished = true;
        break;
    case MSG_ZMODEM_PROGRESS:
        self->m_transferred += self->m_blockLength;
        break;
    case MSG_ZMODEM_SEND:
        self->m_outBuffer.Append(message->data.get(), message->length);
        self->m_readyToSend = false;
        self->m_engine->DataTransmitted();
        break;
    case MSG_ZMODEM_OFFER:
        self->m_engine->RejectFile();
        break;
    default:
        break;
    }
}

// ---- receiver ----

TZModemReceive::TZModemReceive(const char* folder, const T_ZModemSettings& settings)
    : TBaseClass(className), TFileReceive(nullptr), m_folder(folder && *folder ? folder : ".")
{
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    m_engine = std::make_unique<TZModem>(m_queue, settings);
}

TZModemReceive::~TZModemReceive()
{
    // The engine was handed the FILE by AcceptFile, so it must be gone before the file is closed.
    // A file still open here is unfinished, and its temporary is removed.
    Teardown(m_queue, m_engine);
    CloseOffered(false);
}

void TZModemReceive::Execute()
{
    while (m_inBuffer.Count() > 0)
    {
        const std::uint32_t n = m_inBuffer.Len();
        m_engine->DataInd(m_inBuffer.Data(), static_cast<unsigned short>(n));
        m_received += n;
        m_inBuffer.Remove();
    }
}

std::string TZModemReceive::SafeName(const char* offered)
{
    std::string name = offered ? offered : "";
    // Both separators count on every platform: "a/b\c.txt" gives "c.txt", while "dir/" leaves
    // nothing and is refused.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    return name;
}

void TZModemReceive::Offered(const char* name, std::uint32_t length)
{
    // A new offer comes only after the last file's end was confirmed.
    CloseOffered(true);
    const std::string safe = SafeName(name);
    if (safe.empty())
    {
        m_engine->RejectFile();
        return;
    }
    // The temporary lies in the target folder itself, so the later rename stays within one
    // directory and replaces an older file in one step.
    std::string temp = m_folder + "/." + safe + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    // mkstemp fills in the X's in place, hence the writable, terminated copy. It creates the file
    // with mode 0600, which the rename would keep, hence the fchmod below.
    const int fd = ::mkstemp(pattern.data());
    FILE* file = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (!file)
    {
        // When only fdopen failed, the empty file already exists and is undone here; m_offered is
        // still null, so CloseOffered would pass it over.
        if (fd >= 0)
        {
            ::close(fd);
            ::unlink(pattern.data());
        }
        m_engine->RejectFile();
        return;
    }
    ::fchmod(fd, 0644);
    m_offered = file;
    m_offeredTemp = pattern.data();
    m_offeredName = m_folder + "/" + safe;
    m_offeredLength = length;
    m_engine->AcceptFile(file);
}

void TZModemReceive::CloseOffered(bool complete)
{
    if (!m_offered)
        return;
    // A sender that tells the length is held to it.
    if (m_offeredLength != 0)
    {
        // With 1000 bytes offered and 900 written, ftell at the end gives 900 and the file is
        // dropped even if the caller passed true. An offered length of 0 skips this test.
        std::fseek(m_offered, 0, SEEK_END);
        complete = complete && std::ftell(m_offered) == static_cast<long>(m_offeredLength);
    }
    // fclose writes out what stdio still buffers, so a write error may show only here; the rename
    // has to wait for its result.
    const bool closed = std::fclose(m_offered) == 0;
    m_offered = nullptr;
    if (complete && closed && std::rename(m_offeredTemp.c_str(), m_offeredName.c_str()) == 0)
        return;
    ::unlink(m_offeredTemp.c_str());
}

void TZModemReceive::MessageHandler(TMessage* message)
{
    auto* self = dynamic_cast<TZModemReceive*>(message->Owner());
    if (!self)
        return;
    switch (message->id)
    {
    case MSG_ZMODEM_END:
        // The file is put in place or removed before m_finished is set, so a host that sees the
        // end finds the file settled.
        self->CloseOffered(message->param == 1);
        if (!self->m_finished)
            self->m_succeeded = message->param == 1;
        self->m_finished = true;
        break;
    case MSG_ZMODEM_SEND:
        self->m_outBuffer.Append(message->data.get(), message->length);
        self->m_engine->DataTransmitted();
        self->m_engine->DataAck();
        break;
    case MSG_ZMODEM_OFFER:
        if (message->data && message->length > 0)
        {
            // Overwriting the last byte makes the name end within the payload, whatever was sent.
            // The offered length travels in param.
            message->data[message->length - 1] = 0;
            self->Offered(reinterpret_cast<const char*>(message->data.get()), message->param);
        }
        else
            self->m_engine->RejectFile();
        break;
    default:
        break;
    }
}

} // namespace KovLibrary
