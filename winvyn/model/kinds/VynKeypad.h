#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/KindXml.h"

#include <cstdint>

// Function of a keypad's function key.
using E_FncKeys = std::uint8_t;

// A lighting colour as the keypad takes it.
struct T_Rgb
{
    std::uint8_t Red{0};
    std::uint8_t Green{0};
    std::uint8_t Blue{0};
    bool operator==(const T_Rgb&) const = default;
};

// Report labels by mask bit; function-key texts (ended by key 0); option texts in two tables,
// the second consulted for the bits the first has no text for; each for ModelSetA panels and
// for the rest.
extern const T_KeyedText KeypadLabels[];
extern const T_KeyedText KeypadFunctionTextsA[];
extern const T_KeyedText KeypadFunctionTexts[];
extern const T_KeyedText KeypadOptionTextsA[];
extern const T_KeyedText KeypadOptionTexts[];
extern const T_KeyedText KeypadMoreOptionTextsA[];
extern const T_KeyedText KeypadMoreOptionTexts[];
extern const T_KeyedText CardreaderTexts[];

// The rows under "KEYPAD".
extern const KovLibrary::_xmlFnc KeypadElementTable[];

// The record of a keypad: emergency keys with their SIA codes, function keys, display and
// buzzer settings, lighting colours, sound frequencies and options.
class TVynKeypadData : public virtual TVynData
{
public:
    TVynKeypadData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint32_t Options{175767551};
    T_SiaCodes Key1Sia{SiaCodes("FA", "FH")}; // fire
    T_SiaCodes Key2Sia{SiaCodes("MA", "MH")}; // medical
    T_SiaCodes Key3Sia{SiaCodes("PA", "PH")}; // panic
    E_FncKeys Key1Fnc{1};
    E_FncKeys Key2Fnc{2};
    E_FncKeys Key3Fnc{8};
    E_FncKeys Key4Fnc{14};
    E_FncKeys Key5Fnc{10};
    std::uint8_t F1KeyPulseTime{0};
    std::uint8_t F2KeyPulseTime{0};
    std::uint8_t F3KeyPulseTime{0};
    std::uint8_t F4KeyPulseTime{0};
    std::uint8_t F5KeyPulseTime{0};
    std::uint8_t Contrast{100};
    std::uint8_t BuzzerFreq{7};
    std::uint8_t Backlight{0};
    std::uint8_t BlankDelay{60};
    std::uint8_t AutoBlockTime{0};
    std::uint8_t Cardreader{0}; // 0 none, 1 and 2 the reader types
    T_Rgb ColorKeyActive{0, 0, 254};
    T_Rgb ColorKeyDeactive{0, 0, 40};
    T_Rgb ColorAmbActive{0, 0, 254};
    T_Rgb ColorAmbDeactive{0, 0, 40};
    std::uint16_t SndCommFail{1000};
    std::uint16_t SndBeepCmd{1050};
    std::uint16_t SndKey{950};
    std::uint16_t SndCard{577};
};

// A keypad on a module (DEVICE_ID), serving areas and sounding its buzzer in others
// (BUZZER_AREAS). On ModelSetA panels each function key drives entities and acts in areas of
// its own, with a pulse time.
class TVynKeypad : public TVynEntity, public TVynKeypadData
{
public:
    static constexpr const char* className = "TVynKeypad";

    TVynKeypad(std::uint32_t number, std::uint8_t type);
    ~TVynKeypad() override;

    using TVynEntity::Print;
    // The four sounds are written whatever the mask.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    std::uint8_t State() const override { return m_state; }
    void SetState(std::uint8_t state) { m_state = state; }
    TVynKeypad* Next() const { return dynamic_cast<TVynKeypad*>(TVynEntity::Next()); }

    // The setters of KeypadElementTable and of its colour and sound children (instance: the
    // keypad); they return 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);
    static std::uint16_t ReadColour(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                    bool subBranch, bool final);
    static std::uint16_t ReadFrequency(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                       bool subBranch, bool final);

private:
    static TVynClassParser writer;

    std::uint8_t m_state{3};
    // The colour and the sound whose element is being read; null outside one.
    T_Rgb* m_colour{nullptr};
    std::uint16_t* m_sound{nullptr};
};
