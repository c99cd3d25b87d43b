#include "winvyn/model/kinds/VynTrouble.h"

using namespace KovLibrary;

constinit const _xmlFnc TroubleElementTable[] = {
    {0, nullptr, nullptr, nullptr, false},
};

constinit TVynClassParser TVynTrouble::writer{TroubleElementTable};

bool TVynTroubleData::IsEqual(const TVynData* other) const
{
    const auto* trouble = dynamic_cast<const TVynTroubleData*>(other);
    if (!trouble || !TVynData::IsEqual(other) || Code != trouble->Code)
        return false;
    const TVynEntity* mine = Source();
    const TVynEntity* theirs = trouble->Source();
    if (!mine || !theirs)
        return mine == theirs;
    return mine->Kind() == theirs->Kind() && mine->Index() == theirs->Index();
}

bool TVynTroubleData::Assign(const TVynData* other)
{
    const auto* trouble = dynamic_cast<const TVynTroubleData*>(other);
    if (!trouble || !TVynData::Assign(other))
        return false;
    SetSource(trouble->Source());
    Code = trouble->Code;
    return true;
}

TVynTrouble::TVynTrouble(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_TROUBLE, type)
{
    writer.Enter();
}

TVynTrouble::~TVynTrouble()
{
    writer.Leave();
}

void TVynTrouble::RebindLinks()
{
    TVynEntity* source = Source();
    if (source && ClassList() && source->Configuration() != Configuration())
        SetSource(FindInConfiguration(source->Kind(), source->Index()));
}
