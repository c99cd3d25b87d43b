/*
 * Builds an entity's identity; the number is stored through SetIndex, while class and type are
 * what IsSameClass compares.
 */
#include "winvyn/model/VynClass.h"

TVynClass::TVynClass(std::uint32_t number, T_VynClass cls, std::uint8_t type)
    : TBaseClass(className), m_class(cls), m_type(type)
{
    SetIndex(number);
}

bool TVynClass::IsSameClass(const TVynClass* other) const
{
    return other && other != this && other->m_class == m_class && other->m_type == m_type;
}
