#pragma once

#include "kov/device/bus/BusRegistration.h"
#include "kov/device/bus/DeviceManager.h"
#include "kov/runtime/Config.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A driver of the tests: it records what its bus and its owner hand it, and sends its
// configuration (message 2, PROGRAM) when it connects.
class TTestDriver : public KovLibrary::TBusDevice
{
public:
    // TBaseClass is a virtual base, so this most derived class has to name it itself; an
    // initializer in TBusDevice would be ignored.
    TTestDriver(unsigned long serial, KovLibrary::TMessageQueue* reportQueue,
                const char* name = "TTestDriver")
        : TBaseClass(name), TBusDevice(serial, reportQueue)
    {
        SetVersion(0x0102);
    }
    // Called in the destructor body because lock, data_ and own_, which the handlers use, still
    // exist here and are gone by the time the base destructor runs.
    ~TTestDriver() override { StopMessages(); }
    void Program() override
    {
        ++programmed;
        // Two bytes go out: the message number 2, then the device type cut to its low byte.
        const unsigned char program[] = {2, static_cast<unsigned char>(Type())};
        Send(program, sizeof program);
    }
    void HandleData(const unsigned char* data, int length) override
    {
        std::lock_guard guard(lock);
        // Built from pointer and length, so zero bytes inside the payload are kept.
        data_.emplace_back(reinterpret_cast<const char*>(data), std::size_t(length));
    }
    void HandleMessage(KovLibrary::TMessage* message) override
    {
        std::lock_guard guard(lock);
        own_.push_back(message->id);
    }
    std::vector<std::uint16_t> Own()
    {
        std::lock_guard guard(lock);
        return own_;
    }
    std::vector<std::string> Data()
    {
        std::lock_guard guard(lock);
        return data_;
    }

    std::atomic<int> programmed{0};

private:
    std::mutex lock;
    std::vector<std::string> data_;
    std::vector<std::uint16_t> own_;
};

// The name is a template argument so that each instance is a plain function of serial and queue.
// It must be an array with static storage; a string literal cannot be passed.
template <const char* Name>
KovLibrary::TBusDevice* MakeDriver(unsigned long serial, KovLibrary::TMessageQueue* queue)
{
    return new TTestDriver(serial, queue, Name);
}

// A bus of the tests standing in for a transport: devices answer when the test says so.
class TSimulatedBus : public KovLibrary::TBusType
{
public:
    TSimulatedBus(KovLibrary::T_BusType type, KovLibrary::TMessageQueue* reportQueue, unsigned char port,
                  const unsigned char* address)
        : TBaseClass("TSimulatedBus"), TBusType(type, reportQueue), m_port(port)
    {
        // Exactly four bytes are read; with a null address the field stays all zero.
        if (address)
            std::copy(address, address + 4, m_address);
    }

    bool Enable(unsigned long serial) override { return Mark(serial, false); }
    bool Disable(unsigned long serial) override { return Mark(serial, true); }
    bool Remove(unsigned long serial) override
    {
        KovLibrary::TLockGuard guard(*this);
        return TElementList::Remove(static_cast<std::uint32_t>(serial));
    }
    bool Add(KovLibrary::TBusDevice* device, unsigned char priority) override
    {
        {
            // The inner block releases the lock before the report below is made, so the bus is not
            // held by this call while reporting.
            KovLibrary::TLockGuard guard(*this);
            AddConnection(new KovLibrary::TBusConnection(device, priority));
        }
        Report(KovLibrary::MSG_DISCONNECT_INDICATION, device->Index(), device);
        return true;
    }
    KovLibrary::TBusConnection* SetPriority(KovLibrary::TBusDevice* device, unsigned char priority) override
    {
        KovLibrary::TLockGuard guard(*this);
        KovLibrary::TBusConnection* connection = Get(device->Index());
        if (connection)
            connection->SetPriority(priority);
        return connection;
    }
    const unsigned char* IpAddress() const override
    {
        return BusType() == KovLibrary::BUS_IP_SLAVE ? m_address : nullptr;
    }
    unsigned char Comport() const override { return BusType() == KovLibrary::BUS_RS485 ? m_port : 0; }

    // The device answers its poll: it is connected and told so.
    void Answer(unsigned long serial)
    {
        // The serial must have been added first, as the result is used unchecked. The connected
        // state is set before the report, so whoever handles the report already finds it.
        KovLibrary::TBusConnection* connection = Get(serial);
        connection->SetConnected(true);
        Report(KovLibrary::MSG_CONNECT_INDICATION, static_cast<std::uint32_t>(serial), connection->Device());
    }
    void Deliver(unsigned long serial, const std::string& payload)
    {
        // The length travels in 16 bits, so a payload may have at most 65535 bytes.
        Report(KovLibrary::MSG_DATA_INDICATION, static_cast<std::uint32_t>(serial), Get(serial)->Device(),
               reinterpret_cast<const unsigned char*>(payload.data()),
               static_cast<std::uint16_t>(payload.size()));
    }
    // What the device was sent, one frame a string.
    std::vector<std::string> Sent(unsigned long serial)
    {
        // Reading empties the buffer: a second call returns just the frames queued since the
        // first. Each frame is copied before Remove drops it.
        std::vector<std::string> frames;
        KovLibrary::TBuffer* pending = Get(serial)->Pending();
        while (pending->Count())
        {
            frames.emplace_back(reinterpret_cast<const char*>(pending->Data()), pending->Len());
            pending->Remove();
        }
        return frames;
    }
    std::atomic<int> enables{0};

private:
    bool Mark(unsigned long serial, bool disabled)
    {
        KovLibrary::TLockGuard guard(*this);
        KovLibrary::TBusConnection* connection = Get(serial);
        if (connection)
            connection->SetDisabled(disabled);
        // Counts the calls to Enable, including those for a serial that has no connection, where
        // false is returned.
        if (!disabled)
            ++enables;
        return connection != nullptr;
    }
    unsigned char m_port;
    unsigned char m_address[4]{};
};

// The owner of the report queue: records every report and hands each data indication to the
// sending device, as the component above the library does.
class TReportDispatcher : public KovLibrary::TBaseClass
{
public:
    struct T_Report
    {
        std::uint16_t id;
        std::uint32_t param;
        KovLibrary::TBaseClass* sender;
        std::string data;
    };

    TReportDispatcher() : TBaseClass("TReportDispatcher"), m_scheduler("TestReports")
    {
        // Made in the body, when m_lock and m_reports already exist, since Handler uses both; the
        // owner set next is how the static Handler finds this object.
        m_queue = m_scheduler.AddMessageQueue(&Handler);
        m_queue->SetOwner(this);
    }
    ~TReportDispatcher() override { m_scheduler.DeleteMessageQueue(m_queue); }

    KovLibrary::TMessageQueue* Queue() const { return m_queue; }
    std::vector<T_Report> Reports()
    {
        std::lock_guard guard(m_lock);
        return m_reports;
    }
    std::size_t Count(std::uint16_t id)
    {
        std::lock_guard guard(m_lock);
        std::size_t n = 0;
        for (const T_Report& r : m_reports)
            n += r.id == id;
        return n;
    }

private:
    static void Handler(KovLibrary::TMessage* message)
    {
        auto* self = static_cast<TReportDispatcher*>(message->Owner());
        // The device gets its data before the report is recorded and before m_lock is taken. A
        // test that sees the report counted can therefore rely on HandleData having returned.
        // Senders that are not bus devices give null in the cast and are just recorded.
        if (message->id == KovLibrary::MSG_DATA_INDICATION)
            if (auto* device = dynamic_cast<KovLibrary::TBusDevice*>(message->sender))
                device->HandleData(message->data.get(), message->length);
        std::lock_guard guard(self->m_lock);
        self->m_reports.push_back(
            {message->id, message->param, message->sender,
             message->data ? std::string(reinterpret_cast<const char*>(message->data.get()), message->length)
                           : std::string()});
    }

    KovLibrary::TMessageScheduler m_scheduler;
    KovLibrary::TMessageQueue* m_queue;
    std::mutex m_lock;
    std::vector<T_Report> m_reports;
};

// The module bus's drivers and buses as the library registers them, with the bus makers'
// settings read once from a file of the tests rather than the real one.
inline void UseModuleBus()
{
    KovLibrary::RegisterModuleBus();
    // The former path is put back at the end, so just the bus makers' settings are read from the
    // test's file.
    const char* previous = KovLibrary::TConfig::ConfigFile();
    KovLibrary::TConfig::SetConfigFile(KOV_TEST_BINARY_DIR "/modbus-config.txt");
    KovLibrary::ReadModuleBusSettings();
    KovLibrary::TConfig::SetConfigFile(previous);
}
