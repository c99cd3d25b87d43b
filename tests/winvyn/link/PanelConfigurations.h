#pragma once
// The configurations the link's end-to-end tests and benchmark move through panelsim: the full
// configuration fixture, built under a main window stand-in whose open location is the
// fixture's panel model, so every kind writes what that panel holds.

#include "tests/fixtures/FullConfiguration.h"
#include "tests/winvyn/link/LinkTestSupport.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/XmlVocabulary.h"

#include <string>

namespace LinkTest
{
// The model name panelsim answers for the fixture's model.
inline std::string FixtureModelName()
{
    for (unsigned row = 1; row < modelTableRows && ModelTable[row].name; ++row)
    {
        if (ModelTable[row].code == FullConfiguration::largestModel)
            return ModelTable[row].name;
    }
    return {};
}

// Opens the fixture's panel model as the window's location.
inline void OpenFixtureLocation(TFakeMainWindow& window)
{
    window.productCode = FullConfiguration::largestModel;
    window.versionRange = 1;
    window.locationOpen = true;
}

// The full configuration as a panel of the open location's model holds it; withPacs false
// leaves the PACs out (their references with them). The fixture holds every kind, more than any
// one model keeps: the fixture's model keeps no Mobitex, so neither the download asks for it
// nor the upload sends it.
inline void BuildLinkConfiguration(TVynDB& db, bool withPacs = true)
{
    TVynDB full;
    FullConfiguration::BuildFullConfiguration(full, FullConfiguration::largestModel);
    const TVynLocation* location = CurrentLocation();
    const bool keepsMobitex = location && location->InModelSet(ModelSetC) && location->VersionRange() == 1;
    if (TVynList* mobitex = keepsMobitex ? nullptr : full.GetList(VYN_CLASS_MOBITEX))
        mobitex->RemoveAll();
    if (TVynList* pacs = withPacs ? nullptr : full.GetList(VYN_CLASS_PAC))
        pacs->RemoveAll();
    // Read back from its document, as a configuration that never had those kinds is: taking
    // entities out leaves their referrers empty reference lists that a read one has not.
    TPanelConfigurationReader reader(db);
    reader.Read(WritePanelConfiguration(full));
}

// Outputs with a trigger, which an upload sends in two requests.
inline std::size_t TriggeredOutputs(const TVynDB& db)
{
    std::size_t count = 0;
    const TVynList* outputs = db.GetList(VYN_CLASS_OUTPUT);
    for (const TVynEntity* output = outputs ? outputs->First() : nullptr; output; output = output->Next())
        count += output->Reference(VYN_ROLE_OUTPUT_TRIGGER, 0) ? 1 : 0;
    return count;
}

inline std::size_t EntityCount(const TVynDB& db)
{
    std::size_t count = 0;
    for (const TVynList* list = db.FirstList(); list; list = list->Next())
        count += list->Size();
    return count;
}
} // namespace LinkTest
