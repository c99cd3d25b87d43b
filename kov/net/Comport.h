#pragma once

#include "kov/net/FrameTimeout.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/Thread.h"

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>

namespace KovLibrary
{

// Codes of the port's settings.
using T_ComSpeed = std::uint8_t;    // 0-13, an index into TComport::baudRates
using T_Parity = std::uint8_t;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
using T_StopBits = std::uint8_t;    // 0 one, 1 one and a half, 2 two
using T_DataBits = std::uint8_t;    // 0 seven, 1 eight, 2 nine
using T_FlowControl = std::uint8_t; // 1 hardware handshake, 2 XON/XOFF, else none
using T_Signal = std::uint8_t;      // 0 RTS, 1 CTS, 2 DTR, 3 DSR, 5 ring

// The line settings a port is opened with, built from the codes by Setup.
struct T_DeviceControl
{
    std::uint32_t baudRate{115200};
    bool binary{true};
    bool parityCheck{true};
    bool outxCtsFlow{true};
    bool outxDsrFlow{false};
    bool dtrEnabled{true};
    bool dsrSensitivity{false};
    bool txContinueOnXoff{false};
    bool outX{false};
    bool inX{false};
    bool errorChar{false};
    bool stripNull{false};
    bool rtsEnabled{true};
    bool abortOnError{false};
    std::uint8_t byteSize{8};
    std::uint8_t parity{0};
    std::uint8_t stopBits{0};
};

// A serial port with a thread of its own that, every 10 ms and under the port's lock, reads
// what has arrived and writes what is queued. Received bytes reach the owner's queue as
// message 150 (param the count, data the bytes; no data when an external receive buffer
// takes them), either chunk by chunk or gathered into frames that end after a quiet time or
// past 256 bytes. A port error (the line hung up, a failed read or write) closes the port and
// reaches the owner as message 151 with the system's error number. Write never blocks.
// Port numbers name devices through a class-wide table (default: number n is /dev/ttyS<n-1>).
// Nine data bits, and one and a half stop bits, do not exist on this system: refused by result.
class TComport : public TThread, public TMutex
{
public:
    static constexpr const char* className = "TComport";
    static TClassStatics statics;
    static constexpr std::uint32_t baudRates[14] = {110,  150,   300,   600,   1200,  2400,  4800,
                                                    9600, 14400, 19200, 38400, 56000, 57600, 115200};
    static constexpr std::uint16_t receiveArea = 256;
    static constexpr std::uint16_t maxFrame = 256;
    static constexpr std::uint16_t messageData = 150;
    static constexpr std::uint16_t messageError = 151;

    // The queue is not owned and must outlive the port. The thread starts with the first Open.
    explicit TComport(TMessageQueue* owner);
    // Stops the thread and closes the port.
    ~TComport() override;
    TComport(const TComport&) = delete;
    TComport& operator=(const TComport&) = delete;

    // True at once when already open; false, and closed, when the device is missing, in use or
    // refuses the settings.
    bool Open(std::uint8_t port);
    // Always true; the thread idles while the port is closed.
    bool Close();
    void Setup();
    bool Initialize();
    // "\\.\COM<n>" in a shared text that the next call rewrites.
    static const char* PortName(std::uint8_t number);
    // The device that a port number opens; an empty path restores the default.
    static void SetDevicePath(std::uint8_t number, const std::string& path);
    static std::string DevicePath(std::uint8_t number);

    // Queues the bytes as one block; false when closed.
    bool Write(const unsigned char* bytes, std::uint16_t length);
    // One write now, under the lock; false when closed or when the system refuses it.
    bool WriteDirect(const unsigned char* bytes, std::uint16_t length);
    // Each setter stores its code and, when open, applies it; false when closed or refused.
    bool SetSpeed(T_ComSpeed speed);
    bool SetParity(T_Parity parity);
    bool SetStopbits(T_StopBits stopBits);
    bool SetDataBits(T_DataBits dataBits);
    bool SetFlowControl(T_FlowControl flow);
    bool SetRtsCts(bool on);
    bool SetDtrDsr(bool on);
    // RTS (0) or DTR (2) up or down; false for other signals or when the line refuses.
    bool SetSignal(T_Signal signal, bool on);
    // RTS and DTR: the state last set; CTS, DSR and ring: the line's state, false when the
    // line does not tell; false for other signals.
    bool GetSignal(T_Signal signal);
    std::uint16_t BytesAvailable();
    // The buffer is not owned; null goes back to data in the messages.
    bool SetReceiveBuffer(TBuffer* buffer);
    // Nothing queued and (almost) nothing left in the system's output queue.
    bool Transmitted() const { return m_transmitted; }
    // 0 delivers every chunk as it comes.
    void SetFrameTimeout(std::uint16_t milliseconds);
    std::uint8_t Nr() const { return m_portNumber; }
    bool IsOpen();
    const T_DeviceControl& DeviceControl() const { return m_deviceControl; }
    // Completed passes of the thread.
    std::uint64_t Passes() const { return m_passes; }

    void ExecuteThread() override;
    // The receive and transmit steps of a pass; each takes the lock.
    void ReadThread();
    void CheckTxBuffer();

private:
    bool Apply();
    // Stores a setting's code and applies it when open.
    template <typename T> bool Change(T& code, T value);
    bool ModemLine(int request, int bits);
    void Deliver(const unsigned char* bytes, std::uint32_t length);
    void PortError(int error);
    void CloseHandle();

    T_DeviceControl m_deviceControl;
    std::uint8_t m_portNumber{0};
    int m_handle{-1};
    bool m_rtsState{true};
    bool m_dtrState{true};
    unsigned char m_receiveArea[receiveArea]{};
    TBuffer m_frameBuffer{128};
    TBuffer m_transmitBuffer{128};
    TBuffer* m_externalBuffer{nullptr};
    TMessageQueue* m_owner;
    std::atomic<bool> m_transmitted{true};
    T_ComSpeed m_speed{13};
    T_Parity m_parity{0};
    T_DataBits m_dataBits{1};
    T_StopBits m_stopBits{0};
    T_FlowControl m_flowControl{1};
    bool m_rtsCts{true};
    bool m_dtrDsr{false};
    TFrameTimeout m_frameTimeout;
    bool m_threadStarted{false};
    std::atomic<std::uint64_t> m_passes{0};
    std::stop_source m_stop;
};

// Sets any baud rate on an open terminal; false when the system refuses it.
bool SetLineSpeed(int handle, std::uint32_t baudRate);

} // namespace KovLibrary
