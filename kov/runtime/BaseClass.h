#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace KovLibrary
{

class TConsole;
class TDiagnostics;

// The root of every library and model class, inherited virtually so that an object
// built from several library classes has one root part. Names are not copied: the
// texts handed in must outlive the object.
class TBaseClass
{
public:
    static constexpr std::uint16_t libVersion = 1;

    explicit TBaseClass(const char* className = nullptr);
    TBaseClass(const TBaseClass& other);
    virtual ~TBaseClass() = default;

    // Copies nothing: owner, names and index of the target stay.
    TBaseClass& operator=(const TBaseClass&) { return *this; }

    const char* ClassName() const { return m_className; }
    const char* InstanceName() const { return m_instanceName; }
    void SetInstanceName(const char* name) { m_instanceName = name ? name : ""; }
    TBaseClass* Owner() const { return m_owner; }
    // A non-null owner names an unnamed object after the owner's class.
    void SetOwner(TBaseClass* owner);
    std::uint32_t Index() const { return m_index; }
    void SetIndex(std::uint32_t index) { m_index = index; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

private:
    TBaseClass* m_owner{nullptr};
    const char* m_className;
    const char* m_instanceName{""};
    std::uint32_t m_index{0};
};

// The class-wide statics of a library class: its name, its live-instance count, its
// console, and the lock under which the first instance creates and the last instance
// deletes the objects the class shares (scheduler, timer list, diagnostics page).
class TClassStatics
{
public:
    constexpr explicit TClassStatics(const char* name) : className(name) {}
    TClassStatics(const TClassStatics&) = delete;
    TClassStatics& operator=(const TClassStatics&) = delete;

    const char* const className;

    // Counts a new instance; onFirst runs under the class lock when it is the first.
    template <typename F> void Enter(F&& onFirst)
    {
        std::lock_guard guard(m_lock);
        if (!m_console)
            ObtainConsole();
        if (m_instances == 0)
            onFirst();
        ++m_instances;
    }
    void Enter()
    {
        Enter([] {});
    }

    // Uncounts an instance; onLast runs under the class lock when it was the last.
    template <typename F> void Leave(F&& onLast)
    {
        std::lock_guard guard(m_lock);
        if (m_instances > 0 && --m_instances == 0)
            onLast();
    }
    void Leave()
    {
        Leave([] {});
    }

    // As Enter and Leave, for a class with a diagnostics page: the first instance makes the
    // page and hooks it on the class console, the last one unhooks and deletes it.
    template <typename Page> void EnterWithPage(Page*& page)
    {
        Enter(
            [&]
            {
                page = new Page();
                HookPage(page);
            });
    }
    template <typename Page> void LeaveWithPage(Page*& page)
    {
        Leave(
            [&]
            {
                HookPage(nullptr);
                delete page;
                page = nullptr;
            });
    }

    unsigned instances() const
    {
        std::lock_guard guard(m_lock);
        return m_instances;
    }

    // The class console, obtained from the console registry under the class name by the
    // first Enter (TMonitor::CreateConsole) and kept for the life of the process; null before.
    TConsole* pConsole() const { return m_console.load(); }
    // Prints to the class console when there is one; see TConsole::Print.
    int Print(std::uint8_t level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    // The class console, obtained now when no instance has obtained it yet; for classes
    // that trace without instances.
    TConsole* Console()
    {
        std::lock_guard guard(m_lock);
        if (!m_console)
            ObtainConsole();
        return m_console.load();
    }

private:
    // Defined with the console registry (kov/console/Monitor.cpp).
    void ObtainConsole();
    void HookPage(TDiagnostics* page);

    mutable std::mutex m_lock;
    unsigned m_instances{0};
    std::atomic<TConsole*> m_console{nullptr};
};

} // namespace KovLibrary
