#include "winvyn/model/kinds/VynInput.h"

bool TVynInputData::IsEqual(const TVynData* other) const
{
    const auto* input = dynamic_cast<const TVynInputData*>(other);
    return input && TVynData::IsEqual(other) && TerminalNr == input->TerminalNr;
}

bool TVynInputData::Assign(const TVynData* other)
{
    const auto* input = dynamic_cast<const TVynInputData*>(other);
    if (!input || !TVynData::Assign(other))
        return false;
    TerminalNr = input->TerminalNr;
    return true;
}

TVynInput::TVynInput(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_INPUT, type)
{
}
