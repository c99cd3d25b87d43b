/*
 * Carries the behaviour that configuration entities share: construction and teardown, references,
 * copying, renumbering and messages to the observer. References to other entities live in lists
 * held by the connection object, while a pointer that must notice its target's destruction or
 * renumbering is a TVynLink threaded into a chain kept by the target. TVynLink::Set enters and
 * leaves that chain, the destructor empties it, and Renumber walks it once the number has changed.
 * The observer and the timer list are shared by all entities.
 */
#include "winvyn/model/VynEntity.h"

#include "kov/console/Display.h"
#include "kov/runtime/Message.h"
#include "kov/runtime/Timer.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynInput.h"

#include <algorithm>
#include <cstdio>

using namespace KovLibrary;

TClassStatics TVynEntity::statics(TVynEntity::className);

namespace
{
TObserver* observer = nullptr;
TTimerList* timerList = nullptr;

// An unknown class or an empty table slot gives an empty string, so the %s formats that use the
// result never receive null.
const char* SingularName(std::uint8_t cls)
{
    return cls < VYN_CLASS_COUNT && ClassNames[cls] ? ClassNames[cls] : "";
}
} // namespace

TVynEntity::TVynEntity(std::uint32_t number, T_VynClass cls, std::uint8_t type)
    : TBaseClass(className), TListElement(), TVynClass(number, cls, type)
{
    statics.Enter([] { timerList = new TTimerList("TVynEntity", 100); });
    char name[nameLength + 1];
    // A name longer than nameLength characters is cut here and still ends with a zero.
    std::snprintf(name, sizeof name, "%s %u", SingularName(cls), number);
    SetName(name);
    SetInstanceName(Name());
    m_connections = std::make_unique<TVynConnectionDB>(this);
}

TVynEntity::~TVynEntity()
{
    if (observer)
        observer->DeleteMessages(this);
    m_connections.reset();
    // Whoever still points here (a working copy, another configuration, a direct delete of an
    // entity that was never disconnected) loses the pointer now rather than keep a dangling one.
    while (TVynLink* link = m_links)
    {
        // Unhooking first shortens m_links on each pass, so the loop ends, and it lets TargetGone
        // delete the link: the link's destructor then finds a null target and returns at once.
        Unhook(link);
        link->TargetGone();
    }
    // TVynList::Remove and the list's destructor unlink before they delete, so this step serves an
    // entity deleted while still in its list.
    if (m_classList)
        m_classList->Unlink(this);
    statics.Leave(
        []
        {
            // Nulling the pointer makes TimerList return null until the next first entity creates
            // a new list.
            delete timerList;
            timerList = nullptr;
        });
}

void TVynEntity::SetObserver(TObserver* newObserver)
{
    observer = newObserver;
}

TObserver* TVynEntity::Observer()
{
    return observer;
}

void TVynEntity::Notify(std::uint16_t id, const TVynEntity* about, TVynEntity* sender)
{
    // The class sits above the low 16 bits, which hold the number: class 3, number 7 gives 3 << 16
    // | 7 = 196615.
    if (observer && about)
        observer->SendMessageA(id, std::uint32_t{about->Kind()} << 16 | about->Index(),
                               static_cast<const T_MessageData*>(nullptr), sender);
}

TTimerList* TVynEntity::TimerList()
{
    return timerList;
}

void TVynEntity::Print(std::string& text, std::int32_t mask, bool withHeader) const
{
    if (withHeader)
        AppendFormat(text, "[%s %04u]", SingularName(Kind()), Index());
    // The cast reaches the record's Print; a plain Print(text, mask) would pick this method again
    // with its default header argument and recurse.
    static_cast<const TVynData*>(this)->Print(text, mask);
}

void TVynEntity::WriteXml(TBuffer*, std::int32_t) const {}

void TVynEntity::PrintToDisplay(TDisplay* display, std::int32_t mask) const
{
    std::string text;
    Print(text, mask);
    WriteText(display, text);
}

void TVynEntity::WriteText(TDisplay* display, const std::string& text)
{
    // In pieces within the display's format buffer; names come from users and panels and may
    // hold "%".
    constexpr std::size_t piece = 1024;
    for (std::size_t at = 0; display && at < text.size(); at += piece)
    {
        const int length = static_cast<int>(std::min(piece, text.size() - at));
        // A text of 2500 bytes goes out as 1024, 1024 and 452. The precision bounds each read,
        // because a piece has no terminating zero of its own.
        display->TextOutA("%.*s", length, text.data() + at);
    }
}

TVynDB* TVynEntity::Configuration() const
{
    return m_classList ? m_classList->Configuration() : nullptr;
}

TVynEntity* TVynEntity::FindInConfiguration(std::uint8_t cls, std::uint32_t number) const
{
    if (number == 0 || !m_classList)
        return nullptr;
    if (TVynDB* configuration = m_classList->Configuration())
    {
        TVynList* list = configuration->GetList(static_cast<T_VynClass>(cls));
        return list ? list->Get(number) : nullptr;
    }
    // Without a configuration only the entity's own class list is at hand, so a request for
    // another class finds nothing.
    return cls == Kind() ? m_classList->Get(number) : nullptr;
}

TVynEntity& TVynEntity::operator=(const TVynEntity& source)
{
    statics.Print(1, "%s TVynEntity::operator = %s\n", Name(), source.Name());
    if (!IsSameClass(&source))
        return *this;
    // A refused number is only traced; the record and the references are still copied, under the
    // old number.
    if (source.Index() != Index() && !Renumber(source.Index()))
        statics.Print(1, "%s keeps its number: %u is taken\n", Name(), source.Index());
    Assign(&source);
    m_connections->Assign(source.m_connections.get());
    // This must follow Assign, because it repoints entity pointers in the record that Assign has
    // just filled.
    RebindLinks();
    return *this;
}

bool TVynEntity::operator==(const TVynEntity& other) const
{
    return IsSameClass(&other) && IsEqual(&other) && m_connections->IsEqual(other.m_connections.get());
}

std::string TVynEntity::DisplayName(bool numbered) const
{
    std::string text;
    // The precision pads to three digits: 7 becomes "007", while 1234 stays whole.
    if (numbered)
        AppendFormat(text, "%.003u. %s", Index(), Name());
    else
        text = Name();
    if (Kind() == VYN_CLASS_MODULE)
    {
        // The record class is a sibling base of the concrete kind, not a base of TVynEntity, so
        // only a dynamic cast can reach it.
        if (const auto* module = dynamic_cast<const TVynDeviceData*>(this); module && module->Connected)
            AppendFormat(text, " (v%s)", module->Version);
        else
            text += " [NC]";
    }
    return text;
}

bool TVynEntity::IsAvailable() const
{
    if (Kind() != VYN_CLASS_INPUT || Type() != 4)
        return true;
    const TVynEntity* module = ConnectedEntity(VYN_CLASS_MODULE, 0);
    const TVynEntity* geModule = module ? module->ConnectedEntity(VYN_CLASS_GE_DEVICE, 0) : nullptr;
    const auto* ge = dynamic_cast<const TVynGeDeviceData*>(geModule);
    const auto* input = dynamic_cast<const TVynInputData*>(this);
    // A missing module, GE module or record leaves the input available. With Mode 1, terminal 15
    // is available and 16 is not; with Mode 2 both are.
    return !(ge && input && ge->Mode < 2 && input->TerminalNr >= 16);
}

bool TVynEntity::Connect(TVynEntity* other)
{
    if (!other)
        return false;
    return m_connections->GetOrCreateList(other->Kind())->Add(other);
}

bool TVynEntity::Disconnect(TVynEntity* other)
{
    statics.Print(1, "%s TVynEntity::Disconnect %s\n", Name(), other ? other->Name() : "");
    if (!other)
        return false;
    // Unlike Connect, this never creates a list, so disconnecting from a class without one just
    // returns false.
    TVynElementList* list = m_connections->GetList(other->Kind());
    return list && list->Delete(other);
}

bool TVynEntity::DisconnectAll(std::uint8_t index)
{
    statics.Print(1, "%s TVynEntity::DisconnectAll %u\n", Name(), index);
    if (index != 0)
    {
        TVynElementList* list = m_connections->GetList(index);
        if (!list)
            return false;
        m_connections->DestroyList(list);
        return true;
    }
    // The lists are emptied while the chain between them is intact, then destroyed from the front;
    // FirstList is asked anew each time because the previous list is gone.
    for (TVynElementList* list = m_connections->FirstList(); list; list = list->Next())
        list->DisconnectAll();
    while (TVynElementList* list = m_connections->FirstList())
        m_connections->DestroyList(list);
    return true;
}

void TVynEntity::ClearReferences(std::uint8_t index)
{
    if (TVynElementList* list = m_connections->GetList(index))
        list->Clear();
}

TVynElement* TVynEntity::Reference(std::uint8_t index, std::uint32_t number) const
{
    TVynElementList* list = m_connections->GetList(index);
    if (!list)
        return nullptr;
    return number == 0 ? list->First() : list->Get(number);
}

TVynEntity* TVynEntity::ConnectedEntity(std::uint8_t index, std::uint32_t number) const
{
    TVynElement* reference = Reference(index, number);
    return reference ? reference->Entity() : nullptr;
}

bool TVynEntity::Renumber(std::uint32_t number)
{
    const std::uint32_t oldNumber = Index();
    if (number == oldNumber)
        return true;
    if (m_classList)
    {
        // Refile sets the number itself and refuses zero or a taken number, in which case no link
        // has been told anything.
        if (!m_classList->Refile(this, number))
            return false;
    }
    else
    {
        SetIndex(number);
    }
    for (TVynLink *link = m_links, *next = nullptr; link; link = next)
    {
        // The successor is read before the call, since a link may re-file itself in response and
        // leave this chain.
        next = link->m_next;
        link->TargetRenumbered(oldNumber);
    }
    return true;
}

// Pushes the link at the front in constant time and leaves m_target to the caller, TVynLink::Set.
void TVynEntity::Hook(TVynLink* link)
{
    link->m_prev = nullptr;
    link->m_next = m_links;
    if (m_links)
        m_links->m_prev = link;
    m_links = link;
}

void TVynEntity::Unhook(TVynLink* link)
{
    // A link without a predecessor is the head, so the chain's start moves on to its successor.
    if (link->m_prev)
        link->m_prev->m_next = link->m_next;
    else
        m_links = link->m_next;
    if (link->m_next)
        link->m_next->m_prev = link->m_prev;
    link->m_prev = link->m_next = nullptr;
    link->m_target = nullptr;
}

void TVynLink::Set(TVynEntity* target)
{
    if (target == m_target)
        return;
    // Unhook also nulls m_target, so setting null needs no further step.
    if (m_target)
        m_target->Unhook(this);
    if (target)
    {
        target->Hook(this);
        m_target = target;
    }
}
