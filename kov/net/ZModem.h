#pragma once

#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/Thread.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stop_token>

namespace KovLibrary
{

// How fast the engine's thread steps; the default is the system's.
struct T_ZModemSettings
{
    // Pause between two transmit steps; 0 steps as soon as the owner has confirmed the last block.
    std::uint32_t stepMs{50};
};

// One ZMODEM file transfer at a time (16-bit CRC frames only), as sender or receiver. The
// engine never touches a line: the owner hands it received bytes with DataInd and gets
// everything to send as MSG_ZMODEM_SEND on its queue, one frame or subpacket at a time, which
// it confirms with DataTransmitted and, once the line has taken it, DataAck. Other messages to
// the owner (sender: the engine): MSG_ZMODEM_END session ended (param 1 success, 0 failure),
// MSG_ZMODEM_PROGRESS, MSG_ZMODEM_OFFER a file is offered (param its length, data its name
// with a terminating zero), answered with AcceptFile or RejectFile. Every operation takes
// the engine's lock, so any thread may call it. The engine never opens or closes a file.
class TZModem : public TThread, public TMutex
{
public:
    static constexpr const char* className = "TZModem";
    static TClassStatics statics;

    static constexpr std::uint8_t ZPAD = '*';
    static constexpr std::uint8_t ZDLE = 0x18;
    static constexpr std::uint8_t ZBIN = 'A';
    static constexpr std::uint8_t ZHEX = 'B';
    static constexpr std::uint8_t ZRQINIT = 0;
    static constexpr std::uint8_t ZRINIT = 1;
    static constexpr std::uint8_t ZSINIT = 2;
    static constexpr std::uint8_t ZACK = 3;
    static constexpr std::uint8_t ZFILE = 4;
    static constexpr std::uint8_t ZSKIP = 5;
    static constexpr std::uint8_t ZNAK = 6;
    static constexpr std::uint8_t ZABORT = 7;
    static constexpr std::uint8_t ZFIN = 8;
    static constexpr std::uint8_t ZRPOS = 9;
    static constexpr std::uint8_t ZDATA = 10;
    static constexpr std::uint8_t ZEOF = 11;
    static constexpr std::uint8_t ZCRCE = 'h';
    static constexpr std::uint8_t ZCRCG = 'i';
    static constexpr std::uint8_t ZCRCQ = 'j';
    static constexpr std::uint8_t ZCRCW = 'k';
    static constexpr std::uint8_t ZRUB0 = 'l';
    static constexpr std::uint8_t ZRUB1 = 'm';
    static constexpr std::uint8_t XON = 0x11;
    static constexpr std::uint8_t XOFF = 0x13;
    // In a receiver's ZRINIT (ZF0): every control character is to be escaped.
    static constexpr std::uint8_t ESCCTL = 0x40;
    static constexpr std::uint16_t maxSubpacket = 1024;
    static constexpr std::uint8_t rxStates = 19;
    static constexpr std::uint8_t byteClasses = 14;

    // Starts the engine's thread; the queue is not owned and must outlive the engine.
    explicit TZModem(TMessageQueue* queue, const T_ZModemSettings& settings = {});
    // Stops the thread; does not close the file.
    ~TZModem() override;

    void DataInd(const unsigned char* data, unsigned short length);
    void DataTransmitted();
    void DataAck();
    // Sends the file under the name; neither is owned, both must live until message 30.
    void StartDownload(FILE* file, char* name);
    void AcceptFile(FILE* file);
    void RejectFile();
    void Abort();

    void ExecuteThread() override;
    // One transmit step, when the owner allows it.
    void Schedule();

    // A hex header of the type and four header bytes: what SendHexFrame puts on the line.
    static void HexFrame(TBuffer& out, std::uint8_t type, const std::uint8_t bytes[4]);
    // The value of one hexadecimal digit as the receiver reads it.
    static std::uint8_t GetNibble(std::uint8_t digit);

    // Snapshots under the lock.
    std::uint8_t RxState() { return Locked(m_rxState); }
    std::uint8_t TxState() { return Locked(m_txState); }
    std::uint32_t Position() { return Locked(m_position); }
    std::uint32_t FileLength() { return Locked(m_fileLength); }
    std::uint32_t FileDate() { return Locked(m_fileDate); }

private:
    template <typename T> T Locked(const T& field)
    {
        TLockGuard lock(*this);
        return field;
    }

    using T_Action = void (TZModem::*)();
    struct T_Transition
    {
        std::uint8_t next;
        T_Action action;
    };
    struct T_TransitionTable;
    friend struct T_TransitionTable;
    static const T_TransitionTable& Transitions();
    // A CRC finished with the two zero bytes, as sent and compared.
    static std::uint16_t FinishCrc(std::uint16_t crc);

    // Ends the thread's wait for a confirmation.
    void Wake();
    void PhReceiveByteInd(std::uint8_t byte);
    // Received bytes that belong to no state: unused.
    void ReceiveByteInd() {}

    void EnterHexMode();
    void StoreType();
    void StoreFlagPos();
    void StoreCrc();
    void StoreFilename();
    void StoreFileLength();
    void StoreFileDate();
    void DiscardData();
    void StoreData();
    void ReceiveEnd();
    void CheckedFrame();
    void CheckedData();

    void SendHexFrame(std::uint8_t type, const std::uint8_t bytes[4]);
    void SendBinFrame(std::uint8_t type, const std::uint8_t bytes[4]);
    void SendBinSubpacket(const unsigned char* data, std::uint32_t length);
    // Appends the bytes escaped, the first skip of them as they are; controls escapes every
    // control character too.
    static void SendBinData(TBuffer& out, const unsigned char* data, std::uint32_t length, std::uint32_t skip,
                            bool controls);
    void SendCrc(std::uint8_t escape);
    void SendFilePos(std::uint8_t type);
    void SendZRINIT();
    void SendZFIN();
    void SendZDATA();
    void SendData();
    void SendFileInfo();
    void SendRaw(const void* bytes, std::uint32_t length);
    void SendAbort();

    void TransmitReq();
    void EstablishReq();
    void ReleaseReq();
    void TransmitStartReq(const char* name, std::uint32_t size, std::uint32_t time);
    void ReceiveAbortReq();
    void TransmitAbortReq();
    void ReceiveInd(std::uint32_t position);
    void ReceiveEndInd(bool success);
    std::uint32_t TransmitInd(std::uint32_t position, std::uint32_t size, unsigned char* buffer);
    void TransmitEndInd(bool success);
    void EstablishCfm();
    void EstablishInd();
    void ReleaseCfm();
    void ReleaseInd();
    void ErrorInd();

    void Indication(std::uint16_t id, std::uint32_t param, const void* data = nullptr,
                    std::uint16_t length = 0);
    static void PutPosition(std::uint8_t bytes[4], std::uint32_t position);
    std::uint32_t HeaderPosition() const;

    TMessageQueue* pQueue;
    FILE* pFile{nullptr};
    const char* pFileName{nullptr};
    TBuffer pTxBuffer{128};
    TBuffer pRxBuffer{128};
    std::uint8_t m_rxState{0};
    std::uint8_t m_oldRxState{0};
    std::uint8_t m_txState{0};
    std::uint8_t m_rxEvent{0};
    std::uint8_t m_highNibble{0};
    std::uint8_t m_hexMode{0};
    std::uint8_t m_headerType{0};
    std::uint8_t m_headerBytes[4]{};
    std::uint16_t m_crc{0};
    std::uint16_t m_rxCrc{0};
    std::uint16_t m_txCrc{0};
    std::uint32_t m_canCount{0};
    std::uint8_t m_crcEscape{0};
    // Line-end bytes still to pass over after a hex header.
    std::uint8_t m_hexTrailer{0};
    char m_fileInfoName[256]{};
    std::uint32_t m_nameLength{0};
    std::uint32_t m_fileLength{0};
    std::uint32_t m_fileDate{0};
    std::uint32_t m_position{0};
    std::uint32_t m_ackPosition{0};
    // The peer's ZFIN has been answered: its "OO" ends the session.
    bool m_finAnswered{false};
    // The receiver asked for every control character escaped.
    bool m_escapeControls{false};
    // Data subpackets after a ZDATA header at the wrong position are not written.
    bool m_skipData{false};
    std::uint8_t m_maySchedule{1};
    std::uint32_t m_progressPosition{0};
    T_ZModemSettings m_settings;

    std::stop_source m_stop;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_woken{false};
};

} // namespace KovLibrary
