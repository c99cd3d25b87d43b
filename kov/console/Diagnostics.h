#pragma once

#include "kov/runtime/BaseClass.h"

#include <cstdint>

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

protected:
    // The page shown after a key on a page of numbered items 1..count: a digit chooses an
    // item that exists, 'n' and 'p' go round; any other key keeps the current one.
    template <typename Exists>
    static std::uint32_t PageAfterKey(char key, std::uint32_t current, std::uint32_t count, Exists exists)
    {
        if (key >= '0' && key <= '9')
            return exists(static_cast<std::uint32_t>(key - '0')) ? static_cast<std::uint32_t>(key - '0')
                                                                 : current;
        if (key == 'N' || key == 'n')
            return current >= count ? 1 : current + 1;
        if (key == 'P' || key == 'p')
            return current <= 1 ? count : current - 1;
        return current;
    }
};

} // namespace KovLibrary
