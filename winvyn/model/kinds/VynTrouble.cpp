#include "winvyn/model/kinds/VynTrouble.h"

#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynTroubleData>;
using TFields = std::span<const T_Field>;

// The fields of a trouble, in the order they are written: the source is a link,
// compared by class and number and copied by TVynTroubleData itself; the code is neither
// written nor shown.
constexpr T_Field fields[] = {
    {XML_NONE, 0, &TVynTroubleData::Code},
};
} // namespace

constinit const _xmlFnc TroubleElementTable[] = {
    {0, nullptr, nullptr, nullptr, false},
};

constinit TVynClassParser TVynTrouble::writer{TroubleElementTable};

bool TVynTroubleData::IsEqual(const TVynData* other) const
{
    if (!EqualRecords(*this, other, TFields(fields)))
        return false;
    const TVynEntity* mine = Source();
    const TVynEntity* theirs = dynamic_cast<const TVynTroubleData*>(other)->Source();
    if (!mine || !theirs)
        return mine == theirs;
    return mine->Kind() == theirs->Kind() && mine->Index() == theirs->Index();
}

bool TVynTroubleData::Assign(const TVynData* other)
{
    if (!AssignRecord(static_cast<TVynTroubleData&>(*this), other, TFields(fields)))
        return false;
    SetSource(dynamic_cast<const TVynTroubleData*>(other)->Source());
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
