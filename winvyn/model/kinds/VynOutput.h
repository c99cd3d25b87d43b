#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

namespace KovLibrary
{
class TKovTimer;
} // namespace KovLibrary

// Kind of an X10 output: 1 switching, 2 dimmer.
using T_X10OutputType = std::uint8_t;
using T_XtenHouseCode = std::uint8_t;
using T_XtenDeviceCode = std::uint8_t;

// Report labels by mask bit, option texts by bit value, output functions (ended by key -1)
// for ModelSetA panels and for the rest; the X10 report's labels and output types.
extern const T_KeyedText OutputLabels[];
extern const T_KeyedText OutputOptionTexts[];
extern const T_KeyedText OutputFunctionTextsA[];
extern const T_KeyedText OutputFunctionTexts[];
extern const T_KeyedText X10OutputLabels[];
extern const T_KeyedText X10OutputTypeTexts[];

// The rows under "OUTPUT", for every kind of output.
extern const KovLibrary::_xmlFnc OutputElementTable[];

// The record of an output. SourceId is the triggering entity as an older panel reports it: it
// is copied but takes no part in comparing.
class TVynOutputData : public virtual TVynData
{
public:
    TVynOutputData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint32_t Options{0};
    std::uint8_t TerminalNr{0};
    std::uint8_t Function{0};
    std::uint16_t Time{0}; // switch-off delay
    std::uint32_t SourceId{0};
    std::uint8_t ExtOutputCommandId{0}; // for triggering by an external command
    std::uint8_t Uid{0};
};

// The output record of an X10 output, which drives a device over the power line.
class TVynX10OutputData : public virtual TVynOutputData
{
public:
    TVynX10OutputData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    // The output report, then the X10 fields.
    void Print(std::string& text, std::int32_t mask) const override;

    T_X10OutputType OutputType{1};
    T_XtenHouseCode HouseCode{6};
    T_XtenDeviceCode DeviceCode{6};
    std::uint8_t DimValue{0};
};

// The output record of an LED output. Colours have red in the low byte. It reports as an
// output.
class TVynLedOutputData : public virtual TVynOutputData
{
public:
    TVynLedOutputData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint32_t LedColorOn{255};
    std::uint32_t LedColorOff{32768};
    std::uint32_t TransitionTime{0};
};

// A switched terminal of the panel or a module (DEVICE_ID), following areas and triggered by
// entities (OUTPUT_TRIGGER). Its timer sits in the entity timer list and reports to the
// observer queue; nothing starts it.
class TVynOutput : public TVynEntity, public virtual TVynOutputData
{
public:
    static constexpr const char* className = "TVynOutput";
    static constexpr std::uint8_t x10Type = 1;
    static constexpr std::uint8_t ledType = 6;

    TVynOutput(std::uint32_t number, std::uint8_t type);
    ~TVynOutput() override;

    // The factory's maker: an X10 output for type 1, an LED output for type 6, else an output.
    static TVynEntity* Make(std::uint8_t type, std::uint32_t number);

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    // Run-time flag bits, all clear at creation.
    std::uint8_t State() const override { return m_state; }
    void SetState(std::uint8_t state) { m_state = state; }
    std::optional<std::uint32_t> TerminalKey() const override { return TerminalNr; }
    // The next and previous entity of the class list, or null.
    virtual TVynOutput* Next() const;
    virtual TVynOutput* Prev() const;

    // Type 5 outputs allow on terminals 0 and 2 only the functions 0, 2, 23 and 25, on
    // terminals 1 and 3 only 0 and 1; every other output every function.
    bool IsFunctionAllowed(std::uint8_t function) const;

    // The setters of OutputElementTable and of its X10 and LED children (instance: the
    // output); they return 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);
    static std::uint16_t ReadX10Element(KovLibrary::T_XmlInstance* instance,
                                        KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t ReadLedElement(KovLibrary::T_XmlInstance* instance,
                                        KovLibrary::T_XmlElement* element, bool subBranch, bool final);

protected:
    // The output's own elements, as an output of any kind writes them.
    void WriteOutputXml(KovLibrary::TXmlParser* parser, KovLibrary::TBuffer* buffer, std::int32_t mask) const;
    static TVynClassParser writer;

private:
    std::uint8_t m_state{0};
    KovLibrary::TKovTimer* m_timer{nullptr};
};

// An X10 output (type 1). Every output element is written whatever the mask, then "X10" with
// the X10 fields the mask selects.
class TVynX10Output : public TVynOutput, public TVynX10OutputData
{
public:
    static constexpr const char* className = "TVynX10Output";

    explicit TVynX10Output(std::uint32_t number);

    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
};

// An LED output (type 6). Every output element is written whatever the mask, then
// "LED_OUTPUT" with the LED fields the mask selects.
class TVynLedOutput : public TVynOutput, public TVynLedOutputData
{
public:
    static constexpr const char* className = "TVynLedOutput";

    explicit TVynLedOutput(std::uint32_t number);

    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
};
