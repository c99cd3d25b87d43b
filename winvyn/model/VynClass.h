#pragma once

#include "kov/runtime/BaseClass.h"

#include <cstdint>

// The class of an entity. Element lists are indexed by the same byte, where the values from 128
// up are role codes: references that play one role for their owner whatever their class.
enum T_VynClass : std::uint8_t
{
    VYN_CLASS_NONE = 0,
    VYN_CLASS_MODULE = 1,
    VYN_CLASS_SYSTEM = 2,
    VYN_CLASS_AREA = 3,
    VYN_CLASS_USER = 4,
    VYN_CLASS_KEYPAD = 5,
    VYN_CLASS_INPUT = 6,
    VYN_CLASS_OUTPUT = 7,
    VYN_CLASS_TAMPER = 8,
    VYN_CLASS_SCHEDULE = 9,
    VYN_CLASS_TASK = 10, // named, but no entity of it is ever made
    VYN_CLASS_ACTION = 11,
    VYN_CLASS_WALK_ROUTE = 12,
    VYN_CLASS_PAC = 13,
    VYN_CLASS_DUTY_SCHEDULE = 14,
    VYN_CLASS_BANDIT = 15, // fog generator
    VYN_CLASS_ALARM = 16,
    VYN_CLASS_TROUBLE = 17,
    VYN_CLASS_LOGENTRY = 18,
    VYN_CLASS_HOLIDAY_SCHEDULE = 19,
    VYN_CLASS_KEYFOB = 20,
    VYN_CLASS_ETH = 21,
    VYN_CLASS_GPRS = 22,
    VYN_CLASS_RMS_SERVER = 23,
    VYN_CLASS_VOP_SERVER = 24,
    VYN_CLASS_GE_DEVICE = 25,
    VYN_CLASS_CARD = 26,
    VYN_CLASS_CARD_READER = 27,
    VYN_CLASS_DOOR = 28,
    VYN_CLASS_DOOR_GROUP = 29,
    VYN_CLASS_USER_GROUP = 30,
    VYN_CLASS_DOOR_CONTROLLER = 31,
    VYN_CLASS_UPDATE_SW_SERVER = 32,
    VYN_CLASS_NTP_SERVER = 33,
    VYN_CLASS_UVS_SERVER = 34,
    VYN_CLASS_MOBITEX = 35,
    VYN_CLASS_LED_TABLET = 36,
    VYN_CLASS_SMOKE = 37,
    VYN_CLASS_INOVONICS_BUTTON = 38,
    VYN_CLASS_INOVONICS = 39,
    VYN_CLASS_COUNT = 40,

    VYN_ROLE_BUZZER_AREAS = 128,
    VYN_ROLE_OUTPUT_TRIGGER = 131,
    VYN_ROLE_F1KEY_DRIVEN_ENT = 134, // to 138 for function keys 1 to 5
    VYN_ROLE_FNC_KEY1_AREAS = 139,   // to 143 for function keys 1 to 5
    VYN_ROLE_BLOCKED_KEYPAD = 144,
};

// The identity every entity carries: class, type within the class, and the number, which is
// the root's index. Only an entity creates one.
class TVynClass : public virtual KovLibrary::TBaseClass
{
public:
    static constexpr const char* className = "TVynClass";

    TVynClass(std::uint32_t number, T_VynClass cls, std::uint8_t type);
    ~TVynClass() override = default;

    T_VynClass Kind() const { return m_class; }
    // Its meaning belongs to the class (for outputs 1 is X10, 6 is LED).
    std::uint8_t Type() const { return m_type; }

    // Same class and type, numbers aside; false for null and for this identity itself.
    bool IsSameClass(const TVynClass* other) const;

private:
    T_VynClass m_class;
    std::uint8_t m_type;
};
