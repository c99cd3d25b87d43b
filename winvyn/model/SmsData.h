#pragma once

#include "kov/runtime/BaseClass.h"

namespace KovLibrary
{
class TBuffer;
class TXmlParser;
} // namespace KovLibrary

// The extension object a data record may carry (the system's SMS settings). It compares
// and copies itself (both fail for another kind of extension) and writes its own element
// with the writer of the record's kind.
class TSmsData : public virtual KovLibrary::TBaseClass
{
public:
    static constexpr const char* className = "TSmsData";

    TSmsData() : TBaseClass(className) {}
    TSmsData(const TSmsData&) = delete;
    TSmsData& operator=(const TSmsData&) = delete;
    ~TSmsData() override = default;

    virtual bool IsEqual(const TSmsData* other) const = 0;
    virtual bool Assign(const TSmsData* other) = 0;
    virtual void WriteXml(KovLibrary::TXmlParser* parser, KovLibrary::TBuffer* buffer) const = 0;
};
