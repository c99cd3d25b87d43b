#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>

class TVynDB;
class TVynEntity;

// What the simulated panel measures and knows at run time, beside its configuration: which
// inputs are open and tampers raised, the areas' arm states, its modules' voltages and
// temperatures, and the cards presented at its readers. It answers the diagnostics requests
// from it, moves it when told (commands) and, with a period, by itself.
class TPanelLiveState
{
public:
    // The configuration must outlive the state. A period of 0 moves nothing by itself.
    TPanelLiveState(TVynDB& panel, std::uint32_t periodMs, std::uint32_t seed = 5203);

    bool AreaArmed(std::uint32_t area) const;
    void SetAreaArmed(std::uint32_t area, bool armed);
    bool InputOpen(std::uint32_t input) const;
    void SetInputOpen(std::uint32_t input, bool open);
    void SetTamperRaised(std::uint32_t tamper, bool raised);

    // The extended diagnostics of a module: an MBUS element with its values, inputs, outputs
    // and tampers. Each answer lets the voltage and temperature drift a little.
    std::string ModuleDiagnostics(const TVynEntity& module);
    // The DIAGNOSTICS element with every module, then the RESULT that ends the answer.
    std::string ModulesAnswer();
    // The RESULT of the area diagnostics: every area with its state, what it can arm, its open
    // zones and its troubles.
    std::string AreasAnswer() const;
    // The card reader's event of a presented card, with the states of the duty schedules and
    // areas before it; empty when the reader does not exist.
    std::string CardPresented(std::uint32_t reader, const std::string& number) const;

    // A command of standard input: true when it was one of the live state's, with what it
    // printed in line and what goes to the links whose diagnosed entity is the class and id
    // given (cls 0: nothing).
    struct T_Outcome
    {
        std::string line;
        std::string answer;
        std::uint16_t cls{0};
        std::uint32_t id{0};
        // The panel event the change logs (0: none), on the entity it happened to.
        std::uint8_t event{0};
        std::uint8_t victim{0};
        std::uint32_t victimNr{0};
    };
    bool Command(const std::string& word, const std::string& rest, T_Outcome& outcome);

    // Milliseconds until the state moves by itself; -1 when it never does.
    int MillisecondsToMove() const;
    // Moves the state when its time has come; a card presented meanwhile comes back as in
    // Command (line empty when nothing moved).
    T_Outcome Move();

private:
    std::uint32_t InputResistance(const TVynEntity& input) const;

    // The keypad reads and sets the areas from its own thread.
    mutable std::recursive_mutex m_lock;
    TVynDB& m_panel;
    std::uint32_t m_periodMs;
    std::mt19937 m_random;
    std::map<std::uint32_t, bool> m_openInputs;
    std::map<std::uint32_t, bool> m_raisedTampers;
    std::map<std::uint32_t, std::uint8_t> m_areaStates;
    std::uint32_t m_answers{0};
    std::uint64_t m_nextMove{0};
};
