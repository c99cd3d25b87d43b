/*
 * Keeps the simulated panel's changing state, that is armed areas, open inputs and raised tampers,
 * in maps by number beside the configuration, and builds the XML diagnostics answers from both. A
 * number missing from a map counts as disarmed, closed or not raised. State changes through the
 * setters, through Command, which parses a typed line, or through Move, which draws a random
 * change once per period and passes it to Command, so both report in the same T_Outcome. Methods
 * that hold m_lock call others that take it again, so the mutex has to be recursive.
 */
#include "tools/panelsim/PanelLiveState.h"

#include "kov/runtime/Buffer.h"
#include "kov/runtime/XmlParser.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace KovLibrary;

namespace
{
// Taken from the steady clock, so setting the system time neither delays nor hastens a move. Only
// differences between two values mean anything.
std::uint64_t NowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Takes numbers only, so the value needs no escaping: VAUX with 13600 gives <VAUX>13600</VAUX>.
std::string Element(const char* name, std::int64_t value)
{
    return std::string("<") + name + ">" + std::to_string(value) + "</" + name + ">";
}

// A secure and an alarm resistance of each loop configuration, in ohms.
struct T_Loop
{
    std::uint8_t config;
    std::uint32_t secure;
    std::uint32_t alarm;
};
// Configuration 1 is the only row whose secure value is the higher one. A configuration without a
// row, such as 4, gets the default set in InputResistance.
constexpr T_Loop loops[] = {
    {0, 500, 20000},  {1, 20000, 500},    {2, 5600, 11200},  {3, 5600, 11200}, {5, 4700, 9400},
    {6, 4700, 9400},  {7, 2200, 4400},    {8, 2200, 4400},   {9, 1000, 2000},  {10, 1000, 2000},
    {11, 3300, 6600}, {12, 3300, 6600},   {13, 2700, 5400},  {14, 2700, 5400}, {15, 1000, 3000},
    {16, 400, 1000},  {17, 5600, 11000},  {18, 5600, 11500}, {19, 3000, 6000}, {20, 3000, 6000},
    {21, 3000, 8000}, {22, 10000, 15000},
};

// The entities of the kind that refer to the module, in number order.
std::vector<const TVynEntity*> OnModule(const TVynDB& panel, T_VynClass kind, const TVynEntity& module)
{
    // The module is compared by address, so it must come from this same panel. The pointers found
    // still belong to the panel; a missing list gives an empty result.
    std::vector<const TVynEntity*> found;
    const TVynList* list = panel.GetList(kind);
    for (const TVynEntity* entity = list ? list->First() : nullptr; entity; entity = entity->Next())
    {
        if (entity->ConnectedEntity(VYN_CLASS_MODULE, 0) == &module)
            found.push_back(entity);
    }
    return found;
}

// False as well when the entity is null, has no connections or has no list of that kind.
bool RefersTo(const TVynEntity* entity, std::uint8_t kind, std::uint32_t number)
{
    const TVynElementList* list =
        entity && entity->Connections() ? entity->Connections()->GetList(kind) : nullptr;
    return list && list->Get(number);
}
} // namespace

// A period of 0 turns the moves off. Otherwise the first one comes a full period after
// construction, and seed starts the generator that Move draws from.
TPanelLiveState::TPanelLiveState(TVynDB& panel, std::uint32_t periodMs, std::uint32_t seed)
    : m_panel(panel), m_periodMs(periodMs), m_random(seed)
{
    if (m_periodMs)
        m_nextMove = NowMs() + m_periodMs;
}

bool TPanelLiveState::AreaArmed(std::uint32_t area) const
{
    const std::lock_guard guard(m_lock);
    const auto found = m_areaStates.find(area);
    // The state is in the low four bits, 2 for armed and 1 for disarmed, so 0x12 would count as
    // armed too.
    return found != m_areaStates.end() && (found->second & 0x0F) == 2;
}

// Replaces the whole value, upper bits included. The number is not checked against the
// configuration; one that no area has simply never shows up in an answer.
void TPanelLiveState::SetAreaArmed(std::uint32_t area, bool armed)
{
    const std::lock_guard guard(m_lock);
    m_areaStates[area] = armed ? 2 : 1;
}

bool TPanelLiveState::InputOpen(std::uint32_t input) const
{
    const std::lock_guard guard(m_lock);
    const auto found = m_openInputs.find(input);
    return found != m_openInputs.end() && found->second;
}

void TPanelLiveState::SetInputOpen(std::uint32_t input, bool open)
{
    const std::lock_guard guard(m_lock);
    m_openInputs[input] = open;
}

// The number is that of a module, as ModuleDiagnostics and AreasAnswer look it up.
void TPanelLiveState::SetTamperRaised(std::uint32_t tamper, bool raised)
{
    const std::lock_guard guard(m_lock);
    m_raisedTampers[tamper] = raised;
}

// An entity that is not input data is taken as configuration 3. The values set in loop before the
// search remain when no row matches.
std::uint32_t TPanelLiveState::InputResistance(const TVynEntity& input) const
{
    const auto* data = dynamic_cast<const TVynInputData*>(&input);
    const std::uint8_t config = data ? data->Config : 3;
    T_Loop loop{config, 5600, 11200};
    for (const T_Loop& row : loops)
    {
        if (row.config == config)
            loop = row;
    }
    // A little noise, as a real loop has.
    const std::uint32_t noise = (m_answers * 7 + input.Index() * 13) % 40;
    return (InputOpen(input.Index()) ? loop.alarm : loop.secure) + noise;
}

std::string TPanelLiveState::ModuleDiagnostics(const TVynEntity& module)
{
    const std::lock_guard guard(m_lock);
    // Counted per module, not per query, so the noise and drift differ from one module to the next
    // and from one answer to the next.
    ++m_answers;
    const auto* device = dynamic_cast<const TVynDeviceData*>(&module);
    const unsigned type = device ? device->Type : 1;
    std::string text =
        "<MBUS type=\"" + std::to_string(type) + "\" id=\"" + std::to_string(module.Index()) + "\">";
    text += "<SW_VERSION>02.10</SW_VERSION>";
    // Voltages drift by up to 0.1 V and the temperature between 20.0 and 22.0 degrees.
    const std::int64_t drift = static_cast<std::int64_t>((m_answers * 37 + module.Index() * 11) % 200) - 100;
    text += Element("REFERENCE", 13800 + drift);
    text += Element("VAUX", 13600 + drift / 2);
    // Gives 40 to 44, which read as half degrees is the range named above.
    text += Element("TEMPERATURE", 40 + (m_answers + module.Index()) % 5);
    text += Element("BATTERY", 0);
    text += Element("BATTERY_VOL", 13500 + drift);
    text += Element("BOARD_TEMP", 2100 + (m_answers % 20));
    int index = 0;
    for (const TVynEntity* input : OnModule(m_panel, VYN_CLASS_INPUT, module))
    {
        // An answer carries at most 32 inputs and the rest are left out. The id attribute is the
        // position on the module from 0, while ID_NUMBER is the input's number in the panel.
        if (index >= 32)
            break;
        text += "<INPUT id=\"" + std::to_string(index++) + "\">" + Element("ID_NUMBER", input->Index()) +
                Element("RESISTANCE", InputResistance(*input)) + "</INPUT>";
    }
    index = 0;
    for (const TVynEntity* output : OnModule(m_panel, VYN_CLASS_OUTPUT, module))
    {
        // Outputs stop at 15, numbered like the inputs; their state is reported as 0 throughout.
        if (index >= 15)
            break;
        text += "<OUTPUT id=\"" + std::to_string(index++) + "\">" + Element("ID_NUMBER", output->Index()) +
                Element("STATE", 0) + "</OUTPUT>";
    }
    // A module has one tamper here. Raising it changes the state from 1 to 2 and the resistance
    // from 500 to 20000.
    const auto raised = m_raisedTampers.find(module.Index());
    const bool tampered = raised != m_raisedTampers.end() && raised->second;
    text += "<TAMPER id=\"0\">" + Element("CONFIG", 254) + Element("STATE", tampered ? 2 : 1) +
            Element("RESISTANCE", tampered ? 20000 : 500) + "</TAMPER>";
    return text + "</MBUS>";
}

std::string TPanelLiveState::ModulesAnswer()
{
    // Held over all modules, so no input or tamper changes halfway through the answer. The closing
    // RESULT is sent even when there are no modules.
    const std::lock_guard guard(m_lock);
    std::string text = "<DIAGNOSTICS>";
    if (const TVynList* modules = m_panel.GetList(VYN_CLASS_MODULE))
    {
        for (const TVynEntity* module = modules->First(); module; module = module->Next())
            text += ModuleDiagnostics(*module);
    }
    return text +
           "</DIAGNOSTICS><RESULT type=\"DIAGNOSTICS\" class=\"MBUS\" errorcode=\"0\"><ID>0</ID></RESULT>";
}

// Walks all inputs and all modules again for each area, so the work grows with their product.
std::string TPanelLiveState::AreasAnswer() const
{
    const std::lock_guard guard(m_lock);
    std::string text = "<RESULT type=\"DIAGNOSTICS\" class=\"AREA\" errorcode=\"0\">";
    const TVynList* areas = m_panel.GetList(VYN_CLASS_AREA);
    const TVynList* inputs = m_panel.GetList(VYN_CLASS_INPUT);
    const TVynList* modules = m_panel.GetList(VYN_CLASS_MODULE);
    for (const TVynEntity* area = areas ? areas->First() : nullptr; area; area = area->Next())
    {
        std::string zones;
        std::string troubles;
        for (const TVynEntity* input = inputs ? inputs->First() : nullptr; input; input = input->Next())
        {
            // An open input that refers to two areas is listed under both.
            if (InputOpen(input->Index()) && RefersTo(input, VYN_CLASS_AREA, area->Index()))
                zones += "<OPEN_ZONE id=\"" + std::to_string(input->Index()) + "\" class=\"INPUT\"><NAME>" +
                         EscapedText(input->Name()) + "</NAME></OPEN_ZONE>";
        }
        for (const TVynEntity* module = modules ? modules->First() : nullptr; module; module = module->Next())
        {
            const auto raised = m_raisedTampers.find(module->Index());
            bool serves = false;
            // A tamper belongs to a module, not to an area. It counts as trouble of an area when
            // at least one input on the module refers to that area, so one raised tamper can show
            // in several areas.
            for (const TVynEntity* input : OnModule(m_panel, VYN_CLASS_INPUT, *module))
                serves = serves || RefersTo(input, VYN_CLASS_AREA, area->Index());
            if (serves && raised != m_raisedTampers.end() && raised->second)
                troubles += "<TROUBLE><TYPE>1</TYPE><SENDER><NAME>" + EscapedText(module->Name()) +
                            "</NAME></SENDER></TROUBLE>";
        }
        const auto state = m_areaStates.find(area->Index());
        const std::uint8_t value = state == m_areaStates.end() ? 1 : state->second;
        // STAY needs only a disarmed area, AWAY also that no zone is open: disarmed with an open
        // input gives STAY 1 and AWAY 0, and armed gives 0 for both.
        const bool disarmed = (value & 0x0F) == 1;
        text += "<AREA id=\"" + std::to_string(area->Index()) + "\">" + Element("CURR_STATE", value) +
                Element("STAY", disarmed ? 1 : 0) + Element("AWAY", disarmed && zones.empty() ? 1 : 0) +
                (zones.empty() ? "<OPEN_ZONES/>" : "<OPEN_ZONES>" + zones + "</OPEN_ZONES>") +
                (troubles.empty() ? "<TROUBLES/>" : "<TROUBLES>" + troubles + "</TROUBLES>") + "</AREA>";
    }
    return text + "</RESULT>";
}

// Changes no state. Reader 0 or one the panel does not have gives an empty string, which Command
// reports as a missing reader.
std::string TPanelLiveState::CardPresented(std::uint32_t reader, const std::string& number) const
{
    const std::lock_guard guard(m_lock);
    if (!m_panel.FindEntity(VYN_CLASS_CARD_READER, reader) || reader == 0)
        return {};
    std::string text = "<DIAGNOSTICS><CARD_READER id=\"" + std::to_string(reader) + "\"><DIAGN_EVENT>";
    if (const TVynList* schedules = m_panel.GetList(VYN_CLASS_DUTY_SCHEDULE))
    {
        // The simulated clock is always within office hours.
        for (const TVynEntity* schedule = schedules->First(); schedule; schedule = schedule->Next())
            text += "<DUTY_SCHEDULE id=\"" + std::to_string(schedule->Index()) + "\" active=\"1\"/>";
    }
    if (const TVynList* areas = m_panel.GetList(VYN_CLASS_AREA))
    {
        for (const TVynEntity* area = areas->First(); area; area = area->Next())
        {
            // Sends the stored value whole, and 1 for an area that was never switched, as
            // AreasAnswer does.
            const auto state = m_areaStates.find(area->Index());
            text += "<AREA id=\"" + std::to_string(area->Index()) + "\" state=\"" +
                    std::to_string(state == m_areaStates.end() ? 1 : state->second) + "\"/>";
        }
    }
    return text + "<CARD_INSERTED nr=\"" + EscapedText(number) +
           "\"/></DIAGN_EVENT></CARD_READER></DIAGNOSTICS>";
}

// Returns false, with outcome untouched, when the word is unknown or its arguments do not fit.
// Only open, close, arm and disarm fill in the event and its victim; tamper sets just the line,
// and card sets the answer with its class and id.
bool TPanelLiveState::Command(const std::string& word, const std::string& rest, T_Outcome& outcome)
{
    const std::lock_guard guard(m_lock);
    char* end = nullptr;
    const unsigned long number = std::strtoul(rest.c_str(), &end, 10);
    // strtoul leaves end at the start when it reads no digits. For card with "3 12345" the number
    // is 3 and after becomes "12345" once the space is removed.
    const bool numbered = end != rest.c_str();
    std::string after = numbered ? std::string(end) : std::string();
    while (!after.empty() && after.front() == ' ')
        after.erase(0, 1);
    const auto id = static_cast<std::uint32_t>(number);
    if ((word == "open" || word == "close") && numbered)
    {
        SetInputOpen(id, word == "open");
        outcome.event = word == "open" ? 5 : 6;
        outcome.victim = VYN_CLASS_INPUT;
        outcome.victimNr = id;
        outcome.line = "input " + std::to_string(id) + (word == "open" ? " open" : " closed");
        return true;
    }
    // Anything but exactly "on" or "off" after the number falls through to the false at the end.
    if (word == "tamper" && numbered && (after == "on" || after == "off"))
    {
        SetTamperRaised(id, after == "on");
        outcome.line = "tamper " + std::to_string(id) + " " + after;
        return true;
    }
    if ((word == "arm" || word == "disarm") && numbered)
    {
        SetAreaArmed(id, word == "arm");
        outcome.event = word == "arm" ? 14 : 13;
        outcome.victim = VYN_CLASS_AREA;
        outcome.victimNr = id;
        outcome.line = std::string(word == "arm" ? "armed" : "disarmed") + " AREA " + std::to_string(id);
        return true;
    }
    // True even for an unknown reader: the command was understood, the answer stays empty and the
    // line says so.
    if (word == "card" && numbered && !after.empty())
    {
        outcome.answer = CardPresented(id, after);
        outcome.cls = XML_CARD_READER;
        outcome.id = id;
        outcome.line = outcome.answer.empty() ? "no card reader " + std::to_string(id)
                                              : "card " + std::to_string(id) + " " + after;
        return true;
    }
    return false;
}

// Gives -1 when moves are off and 0 when one is due. The comparison comes first because the
// unsigned difference would wrap once the time has passed.
int TPanelLiveState::MillisecondsToMove() const
{
    const std::lock_guard guard(m_lock);
    if (!m_periodMs)
        return -1;
    const std::uint64_t now = NowMs();
    return now >= m_nextMove ? 0 : static_cast<int>(m_nextMove - now);
}

TPanelLiveState::T_Outcome TPanelLiveState::Move()
{
    const std::lock_guard guard(m_lock);
    T_Outcome outcome;
    // Calling early does no harm: the outcome comes back empty and nothing is drawn from the
    // generator.
    if (!m_periodMs || NowMs() < m_nextMove)
        return outcome;
    // Counted from now and not from the missed time, so a late call makes one move instead of
    // catching up. With a period of 1000 ms, a call 3500 ms late still moves once.
    m_nextMove = NowMs() + m_periodMs;
    // Every third move a card is presented at the first reader; otherwise an input changes.
    const TVynList* readers = m_panel.GetList(VYN_CLASS_CARD_READER);
    const TVynList* cards = m_panel.GetList(VYN_CLASS_CARD);
    // A chance of one in three on each move, so two card moves can follow each other. Without a
    // reader the move always goes to an input.
    if (m_random() % 3 == 0 && readers && readers->First())
    {
        // A six-digit number, from 100000 to 999999. It stays in use when no configured card is
        // drawn or the drawn card has no number.
        std::string number = std::to_string(100000 + m_random() % 900000);
        if (cards && cards->Size() > 0 && m_random() % 2 == 0)
        {
            const TVynEntity* card = cards->First();
            // The draw is from 0 to Size() - 1 steps past the first card; the test of Next() keeps
            // the walk on the last card should the list end sooner.
            for (std::uint32_t skip = m_random() % cards->Size(); skip > 0 && card->Next(); --skip)
                card = card->Next();
            if (const auto* data = dynamic_cast<const TVynCardData*>(card); data && data->CardNumber[0])
                number = data->CardNumber;
        }
        // Written as a typed command would be, such as "3 123456", so that the parsing and the
        // outcome are the same.
        Command("card", std::to_string(readers->First()->Index()) + " " + number, outcome);
        return outcome;
    }
    const TVynList* inputs = m_panel.GetList(VYN_CLASS_INPUT);
    // Also keeps the modulo below from dividing by zero.
    if (!inputs || inputs->Size() == 0)
        return outcome;
    const TVynEntity* input = inputs->First();
    for (std::uint32_t skip = m_random() % inputs->Size(); skip > 0 && input->Next(); --skip)
        input = input->Next();
    // Picks the opposite of the input's present state, so every such move is a real change.
    Command(InputOpen(input->Index()) ? "close" : "open", std::to_string(input->Index()), outcome);
    return outcome;
}
