#include "tools/panelsim/PanelKeypad.h"

#include "kov/device/bus/BusDevice.h"
#include "kov/device/drivers/MbusKeypad.h"
#include "kov/device/drivers/MbusModule.h"
#include "kov/device/drivers/RemoteSpy.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/XmlGet.h"
#include "tools/panelsim/PanelConnection.h"
#include "tools/panelsim/PanelSim.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynUser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace KovLibrary;

namespace
{
constexpr unsigned long keypadSerial = 0x03000001;
// Refresh lights exactly one of these two: armed when the served area is armed, ready otherwise.
constexpr std::uint16_t keypadLedArmed = 0x0001;
constexpr std::uint16_t keypadLedReady = 0x0002;

// A line of panelsim's log from the keypad's threads, written out at once.
void KeypadEvent(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Null without an instance; the handlers below test the result before they use it.
TPanelConnection* ConnectionOf(T_XmlInstance* instance)
{
    return instance ? XmlInstanceAs<TPanelConnection>(instance->instance) : nullptr;
}
} // namespace

// The module bus as far as one keypad needs it: every message is answered as the keypad
// answers it, through the report queue, as a real bus reports its data.
class TPanelKeypad::TStandInBus final : public TBusConnection
{
public:
    // TBaseClass is a virtual base, so this most derived class has to initialise it itself.
    TStandInBus(TMbusKeypad* keypad, TMessageQueue* queue)
        : TBaseClass(className), TBusConnection(keypad, 1), m_queue(queue)
    {
    }
    // The reply is a single byte chosen by the first byte of the message: MB_PROGRAM gets
    // MB_PROGRAM_CNF, everything else MB_COMMAND_CNF. The rest of the message is not read.
    void Send(const unsigned char* data, unsigned short length) override
    {
        if (length == 0 || !Device())
            return;
        const unsigned char answer = data[0] == MB_PROGRAM ? MB_PROGRAM_CNF : MB_COMMAND_CNF;
        Report(&answer, 1);
    }
    // Posts to the queue instead of calling the driver, so the driver gets the answer later
    // through Handler and not from inside its own Send.
    void Report(const unsigned char* payload, std::uint16_t length)
    {
        const T_MessageData block{payload, length};
        m_queue->PostMessageA(MSG_DATA_INDICATION, keypadSerial, &block, Device());
    }

private:
    TMessageQueue* m_queue;
};

// Handler is static and finds this object through the queue's owner, so SetOwner has to name it.
TPanelKeypad::TPanelKeypad(TPanelSim& sim) : TBaseClass("TPanelKeypad"), m_sim(sim)
{
    m_scheduler = std::make_unique<TMessageScheduler>("TPanelKeypad");
    m_queue = m_scheduler->AddMessageQueue(&Handler);
    m_queue->SetOwner(this);
}

// The driver holds m_queue, so it is taken down before the queue is deleted.
TPanelKeypad::~TPanelKeypad()
{
    Stop();
    m_scheduler->DeleteMessageQueue(m_queue);
}

void TPanelKeypad::Stop()
{
    // Handler uses m_keypad without m_lock. The queue is therefore disabled, and its run lock
    // taken and dropped to let a holder finish, before the pointer is moved away.
    m_scheduler->Disable(m_queue);
    {
        TLockGuard run(m_queue->RunLock());
    }
    // Moved out under the lock but destroyed after it is released: the driver's connection handler
    // calls Refresh, which takes the same lock, and waiting for that thread with the lock held
    // could deadlock.
    std::unique_ptr<TMbusKeypad> keypad;
    std::unique_ptr<TStandInBus> bus;
    {
        std::lock_guard guard(m_lock);
        keypad = std::move(m_keypad);
        bus = std::move(m_bus);
    }
    // Its remote view's thread may be waiting for the lock to refresh: it finds no keypad.
    keypad.reset();
    // The explicit resets put the driver before the bus; at the end of the scope the bus would go
    // first.
    bus.reset();
    // From here until the next Hijack, Handler drops whatever arrives because m_keypad is null.
    m_scheduler->Enable(m_queue);
}

// The keypad id only appears in the log line. The address holds its octets in printed order.
void TPanelKeypad::Hijack(std::uint32_t keypadId, const unsigned char address[4], std::uint16_t port)
{
    Stop();
    {
        std::lock_guard guard(m_lock);
        m_codes.clear();
        m_typed.clear();
        m_message.clear();
        m_area = 1;
        // Copies each user's code with the first area the user is connected to, or area 1 without
        // one.
        if (TVynList* users = m_sim.Panel().GetList(VYN_CLASS_USER))
            for (auto* user = dynamic_cast<TVynUser*>(users->First()); user; user = user->Next())
            {
                std::uint32_t area = 1;
                if (TVynElementList* areas = user->Connections()->GetList(VYN_CLASS_AREA))
                    if (areas->First() && areas->First()->Entity())
                        area = areas->First()->Entity()->Index();
                // An empty PIN is left out: OnKey would match it with nothing typed, and F1 alone
                // would arm the area.
                if (user->Pin[0])
                    m_codes.push_back({user->Pin, area});
            }
    }
    auto keypadMade = std::make_unique<TMbusKeypad>(keypadSerial, m_queue);
    TMbusKeypad* keypad = keypadMade.get();
    // Set before the remote view is opened, so that a viewer that connects gets the current
    // display.
    keypad->RemoteSpy()->SetConnectionHandler(
        [this](bool connected)
        {
            if (connected)
                Refresh();
        });
    auto bus = std::make_unique<TStandInBus>(keypad, m_queue);
    TStandInBus* standIn = bus.get();
    {
        // The pointers are in place before the bus reports anything, since Handler drops messages
        // while m_keypad is null.
        std::lock_guard guard(m_lock);
        m_keypad = std::move(keypadMade);
        m_bus = std::move(bus);
    }
    standIn->SetConnected(true);
    // The keypad knows its version before a viewer comes, so that the viewer reads the lines
    // at the keypad's length.
    const std::uint16_t version = m_sim.Options().keypadVersion;
    // The version goes high byte first: 0x0310 becomes 0x03, 0x10.
    const unsigned char typeResponse[4] = {MB_TYPE_RESPONSE, static_cast<unsigned char>(version >> 8),
                                           static_cast<unsigned char>(version & 0xFF), 0};
    keypad->HandleData(typeResponse, sizeof typeResponse);
    keypad->OpenRemoteSpy(address, port);
    char line[80];
    std::snprintf(line, sizeof line, "hijack keypad %u to %u.%u.%u.%u:%u", keypadId, address[0], address[1],
                  address[2], address[3], port);
    m_sim.Event(line);
}

void TPanelKeypad::LinkClosed(const TPanelConnection* link)
{
    // Null is refused explicitly, as it would equal m_link when no link has the keypad. Any other
    // link may close without effect.
    if (link != m_link || !link)
        return;
    m_link = nullptr;
    Stop();
    m_sim.Event("keypad closed");
}

void TPanelKeypad::Refresh()
{
    // Under the lock: the keypad may be going (Stop) on another thread.
    std::lock_guard guard(m_lock);
    if (!m_keypad)
        return;
    const bool armed = m_sim.AreaArmed(m_area);
    const std::string line1 = "Blok " + std::to_string(m_area) + (armed ? " ingeschakeld" : " uitgeschakeld");
    // A message comes before the typed digits, and the prompt shows when there is neither. Three
    // digits show as three stars.
    const std::string line2 = !m_message.empty() ? m_message
                              : m_typed.empty()  ? "Code + F1 in/F2 uit"
                                                 : std::string(m_typed.size(), '*');
    m_keypad->UpdateLedStatus(armed ? keypadLedArmed : keypadLedReady);
    m_keypad->UpdateDisplay(line1.c_str(), line2.c_str(), -1, -1);
}

// Runs for each message of the queue; data goes to the driver, a key to OnKey, and other messages
// are ignored.
void TPanelKeypad::Handler(TMessage* message)
{
    auto* self = dynamic_cast<TPanelKeypad*>(message->Owner());
    if (!self || !self->m_keypad)
        return;
    if (message->id == MSG_DATA_INDICATION && message->data)
        self->m_keypad->HandleData(message->data.get(), message->length);
    else if (message->id == MSG_KEYPAD_KEY)
        self->OnKey(message->param);
}

void TPanelKeypad::OnKey(std::uint32_t key)
{
    std::uint32_t area = 0;
    bool arm = false;
    {
        // Released before SetAreaArmed or Refresh is called: Refresh takes it again, and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard guard(m_lock);
        m_message.clear();
        if (key >= 1 && key <= 10)
        {
            // Key 1 is digit 0 and key 10 is digit 9. A ninth digit is ignored.
            if (m_typed.size() < 8)
                m_typed += static_cast<char>('0' + (key - 1));
        }
        else if (key == armKey || key == disarmKey)
        {
            // The first match wins, so users who share a code switch the earliest one's area.
            // Without a match area stays 0, which stands for a wrong code below.
            for (const T_UserCode& user : m_codes)
                if (user.code == m_typed)
                {
                    area = user.area;
                    break;
                }
            m_message = area ? "" : "Code onjuist";
            if (area)
                m_area = area;
            arm = key == armKey;
            // Cleared after a right or a wrong code, so the next attempt starts empty.
            m_typed.clear();
        }
        else if (key != 0)
            m_typed.clear();
        else
            return;
    }
    char line[64];
    // Digits spell the user codes: the log only tells that one was pressed.
    if (key >= 1 && key <= 10)
        std::snprintf(line, sizeof line, "keypad key digit");
    else
        std::snprintf(line, sizeof line, "keypad key %u", key);
    KeypadEvent(line);
    if (area)
    {
        // SetAreaArmed refreshes the keypad.
        m_sim.SetAreaArmed(area, arm);
        std::snprintf(line, sizeof line, "keypad %s area %u", arm ? "armed" : "disarmed", area);
        KeypadEvent(line);
        return;
    }
    Refresh();
}

const _xmlFnc* TPanelKeypad::HijackRows()
{
    // Both fields share one handler, which tells them apart by token. The table is static because
    // callers keep only a pointer to it.
    static const _xmlFnc rows[] = {{XML_IP, TXmlGet::Text, OnHijackValue, nullptr, false},
                                   {XML_PORTNR, TXmlGet::Text, OnHijackValue, nullptr, false},
                                   {0, nullptr, nullptr, nullptr, false}};
    return rows;
}

std::uint16_t TPanelKeypad::OnHijackValue(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection)
        return 0;
    // An element without text is stored as empty, which OnHijack then refuses.
    const std::unique_ptr<char[]> text = ElementText(instance, element);
    TPanelKeypad& keypad = connection->Sim()->Keypad();
    (element->token == XML_IP ? keypad.m_address : keypad.m_port) = text ? text.get() : "";
    return 0;
}

std::uint16_t TPanelKeypad::OnHijack(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                     bool final)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection)
        return 0;
    TPanelKeypad& keypad = connection->Sim()->Keypad();
    // The opening call clears both fields before OnHijackValue fills them; the work is done in the
    // closing call.
    if (subBranch && !final)
    {
        keypad.m_address.clear();
        keypad.m_port.clear();
        return 0;
    }
    const std::string idText = XmlAttributeText(instance, element, XML_ATTR_ID);
    const std::uint32_t id = static_cast<std::uint32_t>(std::strtoul(idText.c_str(), nullptr, 10));
    // Built up front because each of the three refusals below sends it. An accepted request gets
    // no answer here.
    const std::string refusal =
        connection->Refusal(XML_HIJACK, XmlAttributeToken(instance, element, XML_ATTR_CLASS), idText);
    if (!connection->Admitted("HIJACK"))
    {
        connection->Answer(refusal);
        return 0;
    }
    // A request names an address as well as the port, and one that does not is refused; the
    // address itself is not used (below), so its octets are read only to see it is there.
    unsigned octets[4]{};
    unsigned long port = 0;
    char* portEnd = nullptr;
    if (!keypad.m_port.empty())
        port = std::strtoul(keypad.m_port.c_str(), &portEnd, 10);
    // The port must be a whole number from 1 to 65535: "10001" passes, while "0", "70000" and
    // "80x" are refused. portEnd stays null when no port was given.
    if (std::sscanf(keypad.m_address.c_str(), "%u.%u.%u.%u", &octets[0], &octets[1], &octets[2],
                    &octets[3]) != 4 ||
        !portEnd || *portEnd != '\0' || port == 0 || port > 0xFFFF)
    {
        connection->Sim()->Event("hijack refused: no address or port");
        connection->Answer(refusal);
        return 0;
    }
    // The keypad goes to the program that asked, whatever address the request names.
    unsigned char address[4]{};
    if (!connection->PeerAddress(address))
    {
        connection->Sim()->Event("hijack refused: no peer address");
        connection->Answer(refusal);
        return 0;
    }
    keypad.Hijack(id, address, static_cast<std::uint16_t>(port));
    // Replaces an earlier link, whose closing then no longer stops the keypad.
    keypad.m_link = connection;
    return 0;
}
