#pragma once

#include "winvyn/model/VynEntity.h"

#include <cstdint>

// The record of an input (a zone): so far the terminal on its module.
class TVynInputData : public virtual TVynData
{
public:
    TVynInputData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint8_t TerminalNr{0};
};

// An input; its identity's type tells the kind of terminal.
class TVynInput : public TVynEntity, public TVynInputData
{
public:
    static constexpr const char* className = "TVynInput";

    TVynInput(std::uint32_t number, std::uint8_t type);

    using TVynEntity::Print;
    // Bit 7: bypassed.
    std::uint8_t State() const override { return m_state; }
    void SetState(std::uint8_t state) { m_state = state; }
    std::optional<std::uint32_t> TerminalKey() const override { return TerminalNr; }
    TVynInput* Next() const { return dynamic_cast<TVynInput*>(TVynEntity::Next()); }

private:
    std::uint8_t m_state{3};
};
