/*
 * Implements naming, ownership and allocation for the root class, and the console calls of a
 * class's shared statics, which do nothing until a console has been obtained.
 */
#include "kov/runtime/BaseClass.h"

#include "kov/console/Console.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

namespace KovLibrary
{

TBaseClass::TBaseClass(const char* className) : m_className(className ? className : "") {}

// Only the class name carries over; the copy starts with no owner, an empty instance name and
// index 0.
TBaseClass::TBaseClass(const TBaseClass& other) : m_className(other.m_className) {}

void TBaseClass::SetOwner(TBaseClass* owner)
{
    m_owner = owner;
    if (owner && (!m_instanceName || !*m_instanceName))
        m_instanceName = owner->ClassName();
}

void* TBaseClass::operator new(std::size_t size)
{
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void TBaseClass::operator delete(void* p) noexcept
{
    std::free(p);
}

int TClassStatics::Print(std::uint8_t level, const char* format, ...) const
{
    TConsole* console = m_console.load();
    if (!console)
        return 0;
    va_list args;
    va_start(args, format);
    const int length = console->VPrint(level, format, args);
    va_end(args);
    return length;
}

void TClassStatics::HookPage(TDiagnostics* page)
{
    if (TConsole* console = m_console.load())
        console->SetDiagnostics(page);
}

} // namespace KovLibrary
