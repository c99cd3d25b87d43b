#pragma once

#include "kov/device/bus/BusType.h"
#include "kov/net/FileDescriptor.h"
#include "kov/runtime/Thread.h"

namespace KovLibrary
{

// A GE wireless device's connection; its three fields wait for the radio protocol.
class TGEdevice : public TBusConnection
{
public:
    static constexpr const char* className = "TGEdevice";
    explicit TGEdevice(TBusDevice* device);

    std::uint32_t value1{0};
    std::uint32_t value2{0};
    std::uint8_t value3{0};
};

// The bus of type 7 for GE wireless devices: it keeps their connections and reports each one
// added. Its thread and descriptor are hooks for the radio protocol and only trace; the
// thread is not started.
class TGEbus final : public TBusType, public TThread, public TFileDescriptor
{
public:
    static constexpr const char* className = "TGEbus";

    // The port, id and type are taken and not used.
    TGEbus(TMessageQueue* reportQueue, const char* port, unsigned char id, unsigned char type);
    ~TGEbus() override;

    bool Add(TBusDevice* device, unsigned char priority) override;
    bool Remove(unsigned long serial) override;
    bool Enable(unsigned long) override { return false; }
    bool Disable(unsigned long) override { return false; }
    TBusConnection* SetPriority(TBusDevice*, unsigned char) override { return nullptr; }
    // Keeps the old serial number.
    bool SetSerialNumber(TBusDevice*, unsigned long) override { return true; }

    void ExecuteThread() override;
    bool ExecuteRead() override;
    bool ExecuteWrite() override;
    bool ExecuteException() override;
    void Close() override;

    // The connection served last; null at first.
    TGEdevice* Cursor() const { return m_cursor; }
    void SetCursor(TGEdevice* cursor);

private:
    TGEdevice* m_cursor{nullptr};
};

} // namespace KovLibrary
