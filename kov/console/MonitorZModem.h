#pragma once

#include "kov/console/MonitorReceiver.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace KovLibrary
{

class TMessageQueue;
class TZModem;

// The debug menu's firmware receiver: a ZMODEM engine behind the menu's receiver interface,
// reporting straight to the terminal's queue. The engine and its thread are made by the first
// bytes of a transfer, so a terminal that never uploads costs no thread; it then serves every
// later transfer of the terminal. Called on the menu's scheduler thread only.
class TMonitorZModem final : public TMonitorReceiver
{
public:
    // The queue is not owned and must outlive the receiver.
    explicit TMonitorZModem(TMessageQueue* queue);
    // Stops the engine's thread; the file is the menu's.
    ~TMonitorZModem() override;
    TMonitorZModem(const TMonitorZModem&) = delete;
    TMonitorZModem& operator=(const TMonitorZModem&) = delete;

    // The factory the monitor installs for its terminals.
    static std::unique_ptr<TMonitorReceiver> Make(TMessageQueue* queue);

    void DataInd(const unsigned char* data, std::uint16_t length) override;
    void DataTransmitted() override;
    void DataAck() override;
    void AcceptFile(FILE* file) override;
    void Abort() override;

private:
    TMessageQueue* m_queue;
    std::unique_ptr<TZModem> m_engine;
};

} // namespace KovLibrary
