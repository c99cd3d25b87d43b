#pragma once
// What the model's test files share: a configuration whose messages are recorded, and an
// entity's XML and report as text.

#include "ModelFakes.h"

#include "kov/runtime/Buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
