#pragma once

#include "kov/console/Display.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/Mutex.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace KovLibrary
{

// Takes the lock only when it is free now, and releases it when it was taken.
class TTryGuard
{
public:
    explicit TTryGuard(TMutex& mutex) : m_mutex(mutex), m_owned(mutex.TryLock()) {}
    ~TTryGuard()
    {
        if (m_owned)
            m_mutex.Unlock();
    }
    TTryGuard(const TTryGuard&) = delete;
    TTryGuard& operator=(const TTryGuard&) = delete;
    explicit operator bool() const { return m_owned; }

private:
    TMutex& m_mutex;
    bool m_owned;
};

// Settings handed to StartAnalyserPtr: the first byte is the start flag; the module-bus
// analyser reads all six values.
struct TAnalyserParams
{
    std::uint32_t value[6]{};
};

// Where an analyser may hand decoded data: (context = the analyser, bytes, length).
using TAnalyserCallback = void (*)(TBaseClass* context, const unsigned char* data, unsigned short length);

// The base of the protocol analysers: they read line or bus bytes, write readable lines on a
// text display and may put answers (acknowledgements, negotiation) into a transmit buffer
// that their owner sends. The owner's receiving thread calls AnalyseData; its sending side
// uses TxBufferSize, TxData and DataAck. Analysers never read past the bytes received.
class TAnalyser : public TMutex
{
public:
    static constexpr const char* className = "TAnalyser";
    static constexpr std::size_t formatSize = 1024;
    static constexpr std::size_t printBufferSize = 16384;
    // The most an analyser is offered at once; older bytes beyond it are dropped.
    static constexpr std::uint32_t maxReceived = 65535;

    // The display is not owned; every analyser but the telnet one needs one.
    explicit TAnalyser(TDisplay* display);
    ~TAnalyser() override;
    TAnalyser(const TAnalyser&) = delete;
    TAnalyser& operator=(const TAnalyser&) = delete;

    // Consumes bytes from the front; count becomes the number left unconsumed.
    virtual void Interpret(const unsigned char* data, unsigned short& count) = 0;
    virtual void StartAnalyser(bool start) { m_start = start; }
    virtual void StartAnalyserPtr(const TAnalyserParams* params);

    // Appends to what is waiting and lets Interpret consume from the front.
    void AnalyseData(const unsigned char* data, unsigned short length);
    // The first answer block (0 and null when none); DataAck drops it once sent.
    unsigned short TxBufferSize();
    const unsigned char* TxData();
    void DataAck();

    int PrintToBuffer(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ClearPrintBuffer() { m_print.clear(); }
    void DisplayPrintBuffer();
    const std::string& PrintBuffer() const { return m_print; }

    void SetReceiveCallback(TAnalyserCallback callback) { m_callback = callback; }
    bool Started() const { return m_start; }
    std::uint32_t Waiting() { return m_rxBuffer.Len(); }
    TDisplay* Display() const { return m_display; }

protected:
    // Display shorthands; each does nothing without a display.
    void Show(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ShowBytes(const unsigned char* data, unsigned short length);
    void Color(std::uint8_t paletteIndex);
    void Background(std::uint8_t paletteIndex);
    void Reply(const unsigned char* data, std::uint32_t length) { m_txBuffer.Append(data, length); }

    TDisplay* m_display;
    bool m_start{true};
    TBuffer m_txBuffer{128};
    TBuffer m_rxBuffer{128};
    TAnalyserCallback m_callback{nullptr};

private:
    char m_format[formatSize]{};
    std::string m_print;
};

// Type 5: echoes everything back and shows it.
class TComportEcho final : public TAnalyser
{
public:
    static constexpr const char* className = "TComportEcho";
    explicit TComportEcho(TDisplay* display);
    void Interpret(const unsigned char* data, unsigned short& count) override;
};

// A new analyser: 1 line monitor, 2 SIA, 3 host-pad, 4 module bus, 5 echo, 7 telnet; null
// for any other type. The caller owns it.
TAnalyser* InitAnalyser(unsigned char type, TDisplay* display);

} // namespace KovLibrary
