#pragma once

#include "kov/runtime/XmlParser.h"

#include <cstdint>
#include <string>

// What the program database's writers and readers share.

// The writer of the database's elements, over the program's keyword table; made on first
// use, kept for the life of the program. GUI thread only.
KovLibrary::TXmlParser& DatabaseWriter();

// <TOKEN id="id">, the start of a numbered element.
void BeginIdElement(KovLibrary::TBuffer* buffer, std::uint16_t token, std::uint32_t id);

// <TOKEN>text</TOKEN> with the text escaped; an empty text gives <TOKEN></TOKEN>.
void WriteTextElement(KovLibrary::TBuffer* buffer, std::uint16_t token, const std::string& text);

// Value reader of texts kept exactly as they stand, blanks and quotes at the start included;
// null for an empty text. A char[] freed with delete[].
void* ReadRawText(const char* text, unsigned short length);

// The leaf element's text as read by its row's reader; empty when none.
std::string ElementString(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element);

// The value of an attribute written as name="value" at the start of the element's text,
// quotes inside the value included (the parser has resolved the references by now, so the
// value runs to the last double quote). False when the text does not start with it.
bool QuotedAttribute(const KovLibrary::T_XmlElement* element, const char* name, std::string& value,
                     std::string* rest = nullptr);
