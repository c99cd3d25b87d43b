/*
 * Runs a driver without hardware: a test hands payload bytes straight to the driver and then looks
 * at what it sent on the simulated bus, what it posted to the report queue and what it raised for
 * the event agent. Connect has to come first, since it creates the driver, gives it its contacts
 * and has the bus accept it. Reports sit in a queue until it is flushed, so both the delivery and
 * the reading helpers flush before they return. Events take another way, through a process-wide
 * watcher that records them as they are raised.
 */
#pragma once

#include "kov/device/bus/BusRegistration.h"
#include "kov/device/drivers/MbusModule.h"

#include "../BusTestSupport.h"
#include "../EventAgentSupport.h"

#include <memory>
#include <string>
#include <vector>

inline std::string Block(std::initializer_list<int> bytes)
{
    // The string is built byte by byte, so zero bytes stay in it and values above 127 are narrowed
    // to char: {2, 0x06, 0xA6} gives exactly three bytes.
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// Every block of the buffer, in order, taken out of it.
inline std::string Drain(KovLibrary::TBuffer& buffer)
{
    std::string all;
    while (buffer.Count())
    {
        all.append(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
        buffer.Remove();
    }
    return all;
}

// What a driver raised for the event agent: the number and its values' texts.
class TEventRecorder
{
public:
    struct T_Raised
    {
        KovLibrary::TEventClient* client;
        std::int16_t number;
        std::vector<std::pair<std::uint32_t, std::string>> values;
    };

    TEventRecorder()
    {
        // The watcher is static and captures this, so the destructor has to clear it before the
        // recorder goes.
        KovLibrary::TEventClient::SetEventWatcher(
            [this](KovLibrary::TEventClient* client, std::int16_t number,
                   const KovLibrary::T_SnmpValue* values, unsigned short count)
            {
                T_Raised raised{client, number, {}};
                // Texts are copied into strings so that the record does not depend on the raiser's
                // array; a null text becomes "", as a std::string cannot be built from null.
                for (unsigned short k = 0; k < count; ++k)
                    raised.values.emplace_back(values[k].id, values[k].text ? values[k].text : "");
                std::lock_guard guard(m_lock);
                m_raised.push_back(std::move(raised));
            });
    }
    ~TEventRecorder() { KovLibrary::TEventClient::SetEventWatcher(nullptr); }

    std::vector<T_Raised> Raised(const KovLibrary::TEventClient* client = nullptr)
    {
        // Events may arrive from other threads, hence the lock and the returned copy, which the
        // caller can walk while more are recorded.
        std::lock_guard guard(m_lock);
        std::vector<T_Raised> seen;
        for (const T_Raised& r : m_raised)
            if (!client || r.client == client)
                seen.push_back(r);
        return seen;
    }
    std::vector<std::int16_t> Numbers(const KovLibrary::TEventClient* client = nullptr)
    {
        std::vector<std::int16_t> numbers;
        for (const T_Raised& r : Raised(client))
            numbers.push_back(r.number);
        return numbers;
    }
    std::size_t Count(std::int16_t number)
    {
        std::size_t n = 0;
        for (const T_Raised& r : Raised())
            n += r.number == number;
        return n;
    }

private:
    std::mutex m_lock;
    std::vector<T_Raised> m_raised;
};

// A driver on a bus of the tests, connected, with an object for every input, output and
// tamper contact; what it posts is read back after a flush of the report queue, what it
// raises from the recorder.
class DriverTest : public EventAgentTest
{
protected:
    void SetUp() override
    {
        Configure(false);
        KovLibrary::RegisterModuleBus();
    }

    template <typename Driver> Driver* Connect(std::uint32_t serial)
    {
        auto* driver = new Driver(serial, reports.Queue());
        devices.emplace_back(driver);
        // Results are ignored because a driver may refuse a contact, as the fog generator does
        // with input 0 and tamper 2.
        for (unsigned char i = 0; i < 9; ++i)
        {
            driver->AssignInput(i, &inputs[i]);
            driver->AssignOutput(i, &outputs[i]);
        }
        for (unsigned char n = 0; n < 3; ++n)
            driver->AssignTamper(n, &tampers[n]);
        bus.Add(driver, 3);
        bus.Answer(serial);
        return driver;
    }
    void Deliver(KovLibrary::TBusDevice* device, const std::string& payload)
    {
        device->HandleData(reinterpret_cast<const unsigned char*>(payload.data()),
                           static_cast<int>(payload.size()));
        reports.Queue()->FlushMessages(nullptr);
    }
    // The drivers' own reports (not the bus's).
    std::vector<TReportDispatcher::T_Report> Own()
    {
        reports.Queue()->FlushMessages(nullptr);
        std::vector<TReportDispatcher::T_Report> own;
        // Ids 430 to 439 inclusive are dropped; 440, the restart report, passes.
        for (const auto& r : reports.Reports())
            if (r.id < 430 || r.id > 439)
                own.push_back(r);
        return own;
    }
    // The same as id and parameter.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> Posted()
    {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> posted;
        for (const auto& r : Own())
            posted.emplace_back(r.id, r.param);
        return posted;
    }
    std::size_t PostedCount(std::uint16_t id)
    {
        std::size_t n = 0;
        for (const auto& p : Posted())
            n += p.first == id;
        return n;
    }

    TEventRecorder events;
    // Declared before the bus, whose initialiser takes the queue from it.
    TReportDispatcher reports;
    TSimulatedBus bus{KovLibrary::BUS_RS485, reports.Queue(), 1, nullptr};
    std::vector<std::unique_ptr<KovLibrary::TBusDevice>> devices;
    // The vectors are never resized, since the drivers hold pointers to their elements.
    std::vector<KovLibrary::TBaseClass> inputs{9, KovLibrary::TBaseClass("Input")};
    std::vector<KovLibrary::TBaseClass> outputs{9, KovLibrary::TBaseClass("Output")};
    std::vector<KovLibrary::TBaseClass> tampers{3, KovLibrary::TBaseClass("Tamper")};

    void TearDown() override
    {
        // The bus is told to let go of each device before the devices are destroyed.
        for (auto& device : devices)
            bus.Remove(device->Index());
        devices.clear();
    }
};
