#pragma once

#include "kov/runtime/ElementList.h"
#include "winvyn/model/VynClass.h"
#include "winvyn/model/VynData.h"
#include "winvyn/model/VynLink.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace KovLibrary
{
class TBuffer;
class TDisplay;
class TObserver;
class TTimerList;
struct _xmlFnc;
} // namespace KovLibrary

class TVynConnectionDB;
class TVynDB;
class TVynElement;
class TVynList;

// The base of every configuration entity: identity, data record (the entity derives from its
// record class, so the two are one object), references to other entities, and its place in
// its class list. A concrete kind derives from TVynEntity and its record class, passes its
// own class name to the root, and says `using TVynEntity::Print;` so that its own pointer
// reaches the entity report rather than the record's.
//
// The model runs on the GUI thread and takes no locks. It reports its changes to one
// observer, synchronously inside the changing call: 475 reference added, 476 reference
// removed (sender the entity owning the list, parameter class << 16 | number of the entity
// added or removed), 477 entity added, 478 entity about to be removed (sender and parameter
// the entity itself). Failures are reported by result only.
class TVynEntity : public KovLibrary::TListElement, public TVynClass, public virtual TVynData
{
public:
    static constexpr const char* className = "TVynEntity";
    // Trace console "TVynEntity" (kept for the process) and the count of living entities.
    static KovLibrary::TClassStatics statics;

    TVynEntity(const TVynEntity&) = delete;
    // Withdraws its pending observer messages, drops its own references without touching
    // their targets, and unhooks every reference and link that points at it.
    ~TVynEntity() override;

    // The entity of that class: a new entity in no list, owned by the caller; null for class 0,
    // the task class and anything above 39.
    static TVynEntity* Create(T_VynClass cls, std::uint8_t type, std::uint32_t number);
    // The element table a document hangs under the class's entity element: its rows read
    // the children that WriteXml writes. Null for a class without an XML form.
    static const KovLibrary::_xmlFnc* ElementTable(T_VynClass cls);

    // The entity of that class the module refers to at that place: for inputs, outputs,
    // tampers, card readers and key fobs the first whose TerminalKey is the key; for keypads,
    // fog generators, GE modules, door controllers, LED tablets and smoke devices the first
    // one, whatever the key; null otherwise. Searched in list order.
    static TVynEntity* FindByTerminal(const TVynEntity* module, std::uint8_t cls, std::uint32_t key);

    // Not owned; null stops the messages.
    static void SetObserver(KovLibrary::TObserver* observer);
    static KovLibrary::TObserver* Observer();
    // Sends a model message about an entity to the observer, if one is set.
    static void Notify(std::uint16_t id, const TVynEntity* about, TVynEntity* sender);
    // The timer list "TVynEntity" (tick 100 ms) shared by all entities; it exists exactly
    // while at least one entity does.
    static KovLibrary::TTimerList* TimerList();

    // Appends "[class number]" and the record's report under the mask (without the header
    // when withHeader is false).
    virtual void Print(std::string& text, std::int32_t mask, bool withHeader = true) const;
    // Appends the entity's fields as XML elements; the base writes nothing.
    virtual void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const;
    // Run-time state as the panel reports it; not part of the record.
    virtual std::uint8_t State() const { return 0; }
    // The place on its module that FindByTerminal matches (a terminal or device number);
    // none for kinds that take a whole module.
    virtual std::optional<std::uint32_t> TerminalKey() const { return std::nullopt; }

    // Writes the report with mask to the display.
    void PrintToDisplay(KovLibrary::TDisplay* display, std::int32_t mask) const;
    // Writes the text as it is: never taken as a format, never cut.
    static void WriteText(KovLibrary::TDisplay* display, const std::string& text);

    // Agrees with the panel's copy.
    std::uint8_t IsSynced() const { return m_synced; }
    void SetSynced(std::uint8_t synced) { m_synced = synced; }

    // The next entity of the class list (ascending number), or null.
    TVynEntity* Next() const { return static_cast<TVynEntity*>(TListElement::Next()); }
    // The class list holding the entity, null for an entity in no list (a working copy).
    TVynList* ClassList() const { return m_classList; }
    // The configuration of the class list, or null.
    TVynDB* Configuration() const;
    // The entity of that class and number in the same configuration (or, without one, the
    // same class list); null when there is none. Number 0 finds nothing.
    TVynEntity* FindInConfiguration(std::uint8_t cls, std::uint32_t number) const;

    // Copies number, record and references from an entity of the same class and type; any
    // other source (itself included) changes nothing. References are copied into this
    // entity's own configuration: a target is looked up there by class and number, and one
    // that is missing there is left out. An entity in a list keeps its number when the
    // source's is taken by another entity of the list.
    TVynEntity& operator=(const TVynEntity& source);
    // Same class and type, equal records and equal references; numbers are not compared.
    bool operator==(const TVynEntity& other) const;
    bool operator!=(const TVynEntity& other) const { return !(*this == other); }

    // "%.003u. %s" (number, name) when numbered, else the name; a module adds " (vVersion)"
    // when connected, else " [NC]".
    std::string DisplayName(bool numbered) const;
    // False only for an input of type 4 on a terminal from 16 up whose module's first GE
    // module is in a mode below 2.
    bool IsAvailable() const;

    // References (class lists and role-code lists).
    TVynConnectionDB* Connections() const { return m_connections.get(); }
    // Adds the other to the list of its class, with the reverse reference; false for null or
    // when it is already there.
    bool Connect(TVynEntity* other);
    // Removes the reference to the other from the list of its class, with the reverse one.
    bool Disconnect(TVynEntity* other);
    // Empties and destroys the list of that class or role code (0: every list), with the
    // reverse references; false when there is no such list.
    bool DisconnectAll(std::uint8_t index);
    // Empties the list (with the reverse references) and keeps it.
    void ClearReferences(std::uint8_t index);
    // The reference with that number in that list, the first one for number 0; null when
    // none. A module's area list gives the areas of the entities on the module.
    TVynElement* Reference(std::uint8_t index, std::uint32_t number) const;
    TVynEntity* ConnectedEntity(std::uint8_t index, std::uint32_t number) const;

protected:
    // The constructor of the concrete kinds: default name "<class name> <number>", empty
    // references; the first entity creates the console and the timer list.
    TVynEntity(std::uint32_t number, T_VynClass cls, std::uint8_t type);

    // After the entity was copied into a configuration: a kind that keeps entity pointers in
    // its record points them at the entities of its own configuration.
    virtual void RebindLinks() {}

private:
    friend class TVynLink;
    friend class TVynList;

    // Gives the entity another number; refused when its class list has one with it.
    bool Renumber(std::uint32_t number);
    void Hook(TVynLink* link);
    void Unhook(TVynLink* link);

    std::uint8_t m_synced{0};
    std::unique_ptr<TVynConnectionDB> m_connections;
    TVynList* m_classList{nullptr};
    TVynLink* m_links{nullptr};
};
