#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/XmlParser.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KovLibrary
{
class TBusConnection;
class TMbusKeypad;
class TMessage;
class TMessageQueue;
class TMessageScheduler;
} // namespace KovLibrary

class TPanelConnection;
class TPanelSim;

// panelsim's side of the virtual keypad: on HIJACK the library's keypad driver, on a stand-in
// for the module bus that answers it as a keypad of its version (03.10 unless set) would, mirrors itself to
// the address and port the program asked for. Its display and LEDs follow the state of the area it serves; a
// user code of the configuration followed by F1 arms that user's first area, by F2 disarms it. The driver and
// its keys run on library threads; the area states are the panel's (TPanelSim::AreaArmed, SetAreaArmed), the
// user codes a copy made at the HIJACK.
class TPanelKeypad final : public KovLibrary::TBaseClass
{
public:
    static constexpr std::uint8_t armKey = 11;    // F1
    static constexpr std::uint8_t disarmKey = 12; // F2

    explicit TPanelKeypad(TPanelSim& sim);
    ~TPanelKeypad() override;
    TPanelKeypad(const TPanelKeypad&) = delete;
    TPanelKeypad& operator=(const TPanelKeypad&) = delete;

    // Connects the keypad to the viewer; a keypad already connected goes to the new one.
    void Hijack(std::uint32_t keypadId, const unsigned char address[4], std::uint16_t port);
    // The keypad of a link ends with it.
    void LinkClosed(const TPanelConnection* link);
    // The display and LEDs anew from the area states; any thread.
    void Refresh();

    // The request grammar's row of HIJACK and its handlers.
    static const KovLibrary::_xmlFnc* HijackRows();
    static std::uint16_t OnHijack(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnHijackValue(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);

private:
    class TStandInBus;
    struct T_UserCode
    {
        std::string code;
        std::uint32_t area;
    };

    static void Handler(KovLibrary::TMessage* message);
    void OnKey(std::uint32_t key);
    void Stop();

    TPanelSim& m_sim;
    std::unique_ptr<KovLibrary::TMessageScheduler> m_scheduler;
    KovLibrary::TMessageQueue* m_queue{nullptr};
    std::unique_ptr<KovLibrary::TMbusKeypad> m_keypad;
    std::unique_ptr<TStandInBus> m_bus;
    // Under m_lock: what the keys and the refresh share.
    std::mutex m_lock;
    std::vector<T_UserCode> m_codes;
    std::uint32_t m_area{1};
    std::string m_typed;
    std::string m_message;
    // The link that asked for the keypad; only compared.
    const TPanelConnection* m_link{nullptr};
    // The HIJACK being read.
    std::string m_address;
    std::string m_port;
};
