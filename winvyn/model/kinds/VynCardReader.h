#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// The reader's type, as the reader dialog offers it and the panel uses it.
using E_CardReaderType = std::uint8_t;

// The rows under "CARD_READER".
extern const KovLibrary::_xmlFnc CardReaderElementTable[];

// A card reader on a module: its terminal, type, options, ambient colour and the frequencies
// (Hz) of its four sounds.
class TVynCardReaderData : public virtual TVynData
{
public:
    struct T_Colour
    {
        std::uint8_t red{0};
        std::uint8_t green{0};
        std::uint8_t blue{0};
        bool operator==(const T_Colour&) const = default;
    };

    TVynCardReaderData() = default;

    // The terminal number takes no part: a reader is the same wherever it is wired.
    bool IsEqual(const TVynData* other) const override;
    // Copies every field, the terminal number too, so a copy keeps where it is wired.
    bool Assign(const TVynData* other) override;

    std::uint8_t TerminalNr{0};
    std::uint8_t BlankDelay{10}; // seconds
    E_CardReaderType Type{1};
    std::uint32_t Options{0};
    T_Colour ColorAmbActive{0, 0, 254};
    std::uint16_t SndCommFail{1000};
    std::uint16_t SndBeepCmd{1050};
    std::uint16_t SndKey{950};
    std::uint16_t SndCard{577};
};

// A card reader; its references are its module and its areas.
class TVynCardReader : public TVynEntity, public TVynCardReaderData
{
public:
    static constexpr const char* className = "TVynCardReader";

    TVynCardReader(std::uint32_t number, std::uint8_t type);
    ~TVynCardReader() override;

    using TVynEntity::Print;
    // Type() is the identity's type byte; the reader type is the record's.
    using TVynClass::Type;
    // The colour and the four sounds are written whatever the mask.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setters of CardReaderElementTable (instance: the card reader); they return 0.
    // ReadCardReaderElement ignores the elements the table has no row for.
    static std::uint16_t ReadCardReaderElement(KovLibrary::T_XmlInstance* instance,
                                               KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t ReadCardReaderColour(KovLibrary::T_XmlInstance* instance,
                                              KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t ReadSndCommFail(KovLibrary::T_XmlInstance* instance,
                                         KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t ReadSndBeepCmd(KovLibrary::T_XmlInstance* instance,
                                        KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t ReadSndKey(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                    bool subBranch, bool final);
    static std::uint16_t ReadSndCard(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
