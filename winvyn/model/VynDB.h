#pragma once

#include "kov/runtime/ElementList.h"
#include "winvyn/model/VynList.h"

#include <array>
#include <cstdint>

// One panel configuration: a class list per class, made on first use and kept until the
// configuration is destroyed, which destroys every entity in it at once.
class TVynDB : public KovLibrary::TElementList
{
public:
    static constexpr const char* className = "TVynDB";

    TVynDB();
    ~TVynDB() override;
    TVynDB(const TVynDB&) = delete;

    TVynList* GetList(T_VynClass cls) const { return m_byClass[cls]; }
    TVynList* GetOrCreateList(T_VynClass cls);
    TVynList* FirstList() const { return static_cast<TVynList*>(TElementList::GetFirst()); }
    // The entity of that class and number; number 0 gives the lowest-numbered one. Null when
    // there is none.
    TVynEntity* FindEntity(T_VynClass cls, std::uint32_t number) const;

    // Makes the configuration a copy of the other: every entity removed, then copies of the
    // other's entities in every class, then their references among the copies. Nothing in
    // the copy points into the other configuration.
    void Assign(const TVynDB* other);
    TVynDB& operator=(const TVynDB& other)
    {
        Assign(&other);
        return *this;
    }

private:
    using TElementList::Add;
    using TElementList::Append;
    using TElementList::Clear;
    using TElementList::Disconnect;
    using TElementList::Insert;
    using TElementList::Move;
    using TElementList::Remove;

    std::array<TVynList*, 256> m_byClass{};
};
