#pragma once

#include "kov/runtime/BaseClass.h"

namespace KovLibrary
{

class TBuffer;

// A page of a console that the remote debug menu shows and refreshes.
class TDiagnostics : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TDiagnostics";

    TDiagnostics() : TBaseClass(className) {}

    // Appends the page's current text to the buffer.
    virtual void Show(TBuffer* page) = 0;
    // A key typed while the page is shown.
    virtual void HandleKey(char) {}
    ~TDiagnostics() override = default;
};

} // namespace KovLibrary
