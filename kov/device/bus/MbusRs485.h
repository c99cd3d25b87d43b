#pragma once

#include "kov/device/bus/BusType.h"
#include "kov/device/bus/PriorityList.h"

#include <atomic>
#include <memory>

namespace KovLibrary
{

class TComport;
class TKovTimer;
class TTimerList;

// A connection of the RS-485 bus: its bus address, link bytes, misses in a row and state flags.
class TMbusRs485Device : public TBusConnection
{
public:
    static constexpr const char* className = "TMbusRs485Device";

    enum : std::uint8_t
    {
        AWAITING_ACK = 0x01,
        ACTIVATED = 0x02,
        ACK_ASKED = 0x04,
        ACKNOWLEDGED = 0x08,
        STARTED = 0x10,
        REMOVE_DUE = 0x20,
        RENEW_LINK = 0x40,
        REPLY_ON_WAY = 0x80,
    };

    TMbusRs485Device(TBusDevice* device, unsigned char priority);
    TMbusRs485Device(unsigned long serial, unsigned char priority);

    // Queues the block under the bus lock: drivers send from the owner's and the report
    // queue's threads while the bus takes blocks on its own.
    void Send(const unsigned char* data, unsigned short length) override;
    bool IsDiscoverySlot() const { return Device() == nullptr && (Index() & 0xFFFFFFu) == 0xFFFFFFu; }

    std::uint8_t address{0};
    std::uint8_t link1{0};
    std::uint8_t link2{0};
    std::uint8_t missed{0};
    std::uint8_t flags{0};
};

// The master of the module bus on an RS-485 port (bus type 2): discovers devices and gives
// them addresses, polls the connected ones in a weighted schedule by priority, carries the
// drivers' blocks and the devices' payloads, notices devices that stop answering, and reports
// all of it to the report queue. One exchange at a time: a frame goes out only after a whole
// answer or the 300 ms response time. Everything runs under the bus's recursive lock.
class TMbusRs485 : public TBusType
{
public:
    static constexpr const char* className = "TMbusRs485";
    static constexpr std::uint8_t firstAddress = 16;
    static constexpr std::uint8_t lastAddress = 249;
    static constexpr std::uint8_t discoveryLevel = 5;
    static constexpr std::uint8_t maxMissed = 5;
    // Ticks of the class timer list (10 ms).
    static constexpr std::uint32_t responseTicks = 30;
    static constexpr std::uint32_t pollTicks = 3000;

    // Opens the port at 38,400 baud; a port that does not open is traced and left closed.
    TMbusRs485(TMessageQueue* reportQueue, unsigned char port);
    ~TMbusRs485() override;

    bool Enable(unsigned long serial) override;
    bool Disable(unsigned long serial) override;
    bool Remove(unsigned long serial) override;
    bool Add(TBusDevice* device, unsigned char priority) override;
    TBusConnection* SetPriority(TBusDevice* device, unsigned char priority) override;
    // True when re-keyed or unchanged; false, nothing changed, when the device is not on this
    // bus or another connection holds the serial.
    bool SetSerialNumber(TBusDevice* device, unsigned long serial) override;
    unsigned char Comport() const override { return m_portNumber; }
    void HandleMessage(TMessage* message) override;

    void Activate(TMbusRs485Device* connection);
    void Deactivate(TMbusRs485Device* connection);
    void PollNextDevice();
    // The next free address from 16 to 249; 0 when every one is taken.
    unsigned char GetFreeId();
    // True when the exchange with the current device is complete.
    bool Analyse(const T_MbusFrameInfo* frame);

    // What the queue's messages do, callable by tests and the fuzzer under the bus lock.
    void ReceiveBytes(const unsigned char* data, unsigned short count);
    void ResponseTimeout();
    void PollTimeout();

    TMbusRs485Device* Connection(unsigned long serial) const
    {
        return static_cast<TMbusRs485Device*>(Get(serial));
    }
    TMbusRs485Device* Current() const { return m_current; }
    // Exchanges completed so far (a whole answer to a frame of ours).
    std::uint64_t Exchanges() const { return m_exchanges; }
    std::uint8_t ActiveCount() const { return m_activeCount; }
    TPriorityList* Priorities() const { return m_priorities.get(); }
    TComport* Port() const { return m_port.get(); }
    TKovTimer* ResponseTimer() const { return m_responseTimer; }
    TKovTimer* PollTimer() const { return m_pollTimer; }
    // A share of the class timer list "TMbusRs485" (10 ms), null while no bus exists. The
    // list lasts as long as the share, so a caller on another thread may keep it past the
    // last bus; it is deleted with the last bus or the last share, whichever goes later.
    static std::shared_ptr<TTimerList> Timers();

private:
    void SendFrame();
    void StartResponseTimer();
    void SetStarted(TMbusRs485Device* connection, bool connected);

    std::unique_ptr<TPriorityList> m_priorities;
    TMbusRs485Device* m_current{nullptr};
    TMbusRs485Device* m_previous{nullptr};
    TKovTimer* m_responseTimer{nullptr};
    TKovTimer* m_pollTimer{nullptr};
    std::uint8_t m_activeCount{0};
    std::uint8_t m_nextFreeAddress{firstAddress};
    std::uint8_t m_portNumber;
    std::unique_ptr<TComport> m_port;
    std::unique_ptr<TRandomSource> m_random;
    std::atomic<std::uint64_t> m_exchanges{0};
};

} // namespace KovLibrary
