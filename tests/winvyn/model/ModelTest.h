#pragma once
// What the model's test files share: a configuration whose messages are recorded, and an
// entity's XML and report as text.

#include "ModelFakes.h"

#include "kov/runtime/Buffer.h"
#include "winvyn/model/VynConnectionDB.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A configuration with a recording observer installed for the test.
class TConfigurationTest : public testing::Test
{
protected:
    TVynEntity* Add(T_VynClass cls, std::uint32_t number, std::uint8_t type = 0)
    {
        return AddEntity(db, cls, number, type);
    }

    TVynDB db;
    TRecordingObserver observer;
    TObserverScope scope{&observer};
};

// What WriteXml writes of the entity with the mask.
inline std::string EntityXmlText(const TVynEntity* entity, std::int32_t mask)
{
    KovLibrary::TBuffer buffer;
    entity->WriteXml(&buffer, mask);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

// What Print reports of the entity with the mask.
inline std::string EntityReport(const TVynEntity* entity, std::int32_t mask)
{
    std::string text;
    entity->Print(text, mask);
    return text;
}

// The numbers of the targets of an entity's list, in list order.
inline std::vector<std::uint32_t> TargetNumbers(const TVynEntity* entity, std::uint8_t index)
{
    std::vector<std::uint32_t> numbers;
    const TVynElementList* list = entity->Connections()->GetList(index);
    for (TVynElement* reference = list ? list->First() : nullptr; reference; reference = reference->Next())
        numbers.push_back(reference->Entity()->Index());
    return numbers;
}

// A configuration document holding one entity element around the children:
// <CONFIGURATION><list><element id="number">children</element></list></CONFIGURATION>.
inline std::string EntityDocument(const char* list, const char* element, std::uint32_t number,
                                  const std::string& children)
{
    return std::string("<CONFIGURATION><") + list + "><" + element + " id=\"" + std::to_string(number) +
           "\">" + children + "</" + element + "></" + list + "></CONFIGURATION>";
}
