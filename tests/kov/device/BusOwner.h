#pragma once

#include "kov/device/bus/MbusRs485.h"
#include "kov/device/bus/ReportDispatcher.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Timer.h"

#include "BussimProcess.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Moves the fake clock on ten milliseconds at a time, each step after the bus's timer list
// has seen the last, five times as fast as real time: the 300 ms response time passes in
// about 60 ms while bussim answers in well under one.
class TClockPump
{
public:
    explicit TClockPump(KovLibrary::TFakeClock& clock)
        : m_thread(
              [this, &clock]
              {
                  while (!m_stop)
                  {
                      const auto timers = KovLibrary::TMbusRs485::Timers();
                      const std::uint64_t before = timers ? timers->Passes() : 0;
                      clock.Advance(10);
                      for (int spin = 0; timers && spin < 2000 && timers->Passes() == before; ++spin)
                          std::this_thread::sleep_for(std::chrono::microseconds(50));
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  }
              })
    {
    }
    ~TClockPump()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What reached the owner: the report queue's messages, in order.
class TOwner
{
public:
    struct T_Seen
    {
        std::uint16_t id;
        std::uint32_t param;
        KovLibrary::TBaseClass* sender;
        std::string data;
    };

    explicit TOwner(KovLibrary::TBusReportDispatcher& dispatcher)
    {
        dispatcher.SetListener(
            [this](const KovLibrary::TMessage& message)
            {
                std::lock_guard guard(m_lock);
                m_seen.push_back(
                    {message.id, message.param, message.sender,
                     message.data
                         ? std::string(reinterpret_cast<const char*>(message.data.get()), message.length)
                         : std::string()});
                m_changed.notify_all();
            });
    }
    std::size_t Count(std::uint16_t id, std::uint32_t param)
    {
        std::lock_guard guard(m_lock);
        std::size_t n = 0;
        for (const T_Seen& s : m_seen)
            n += s.id == id && s.param == param;
        return n;
    }
    // Waits until that message has been seen at least n times.
    bool Await(std::uint16_t id, std::uint32_t param, std::size_t n = 1)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, TBussimProcess::patience,
                                  [&]
                                  {
                                      std::size_t count = 0;
                                      for (const T_Seen& s : m_seen)
                                          count += s.id == id && s.param == param;
                                      return count >= n;
                                  });
    }
    // A message from the sender with that id and param.
    bool AwaitFrom(std::uint16_t id, std::uint32_t param, KovLibrary::TBaseClass* sender)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, TBussimProcess::patience,
                                  [&]
                                  {
                                      for (const T_Seen& s : m_seen)
                                          if (s.id == id && s.param == param && s.sender == sender)
                                              return true;
                                      return false;
                                  });
    }

    // The data of the first message with that id from the sender; waits up to patience.
    bool AwaitData(std::uint16_t id, KovLibrary::TBaseClass* sender, std::string& data)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, TBussimProcess::patience,
                                  [&]
                                  {
                                      for (const T_Seen& s : m_seen)
                                          if (s.id == id && s.sender == sender)
                                          {
                                              data = s.data;
                                              return true;
                                          }
                                      return false;
                                  });
    }
    std::vector<T_Seen> Seen()
    {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<T_Seen> m_seen;
};
