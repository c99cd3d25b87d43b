#pragma once

#include <cstdint>

// Conversions between the forms the panels, their protocols and the user interface use.
// Texts are NUL-terminated unless a length is given. Results described as "new" are
// arrays allocated with new[]; the caller frees them with delete[].
namespace KovLibrary
{

// Digits and packed BCD (two digits a byte, the first in the high nibble; an odd count
// ends with a low nibble 0xF, an even count is followed by a byte 0xFF).

// Hex digit value; 0 for any other character.
std::uint8_t ConvertDigit(char c);
// Upper-case hex digit of 0 to 15; NUL for 16 and above.
char ConvertToChar(unsigned char value);
// Number of leading decimal digits.
int CountDigits(const unsigned char* text);
// Value of the leading decimal digits within the length.
int String2int(const unsigned char* text, int length);
// Up to eight BCD digits, units in the lowest nibble; nibbles 10 to 15 count modulo 10.
int Bcd2Dec(unsigned long bcd);
// The lowest eight decimal digits as packed BCD, units in the lowest nibble.
int Dec2Bcd(unsigned long value);
// Packs a text of at most 255 digits (a longer one is cut there); out needs
// strlen(text) / 2 + 1 bytes, at most 128. Returns the bytes written, end mark included.
int Ascii2Bcd(const char* text, unsigned char* out);
// Unpacks at most 17 bytes, up to the end mark; out needs 35 bytes.
void Bcd2Ascii(const unsigned char* bcd, char* out);
// The n-byte big-endian number in as n + 1 bytes of big-endian BCD in out; returns n + 1.
// in is shifted to zero. Digits that do not fit in n + 1 bytes (values of n >= 5 bytes
// above 10^(2n+2) - 1) are lost.
int Bin2Bcd(unsigned char* out, unsigned char* in, unsigned char n);

// Hexadecimal and text.

// Value of the leading hex digits, at most n of them.
long Hex2Long(const char* text, unsigned char n);
// The lowest count nibbles as upper-case hex, most significant first, no NUL; returns count.
char Long2Hex(char* out, unsigned char count, unsigned long value);
// The value in the radix (clamped to 2..16), upper-case digits; 0 gives "". The text is
// the calling thread's and stays valid until that thread's next call.
const char* Long2String(unsigned long value, unsigned char radix);
void StringInvert(char* text);
// New text of two upper-case hex digits per byte; null when data is null and length is not 0.
char* CharToHex(const unsigned char* data, unsigned long length);
// Upper-cases the ASCII letters in place; returns text.
char* _lstrupr(char* text);
// 1 when the first length bytes are equal (also for length 0), else 0.
int Match(const unsigned char* a, const unsigned char* b, int length);
// Copies up to the NUL or length characters, then fills to length; writes no NUL.
void strcp(char* out, const char* text, char fill, int length);
void bytecpy(unsigned char* out, const unsigned char* in, int length);

// Bits and bytes, in place.

void RotateLeft8(unsigned char* value);
void RotateRight8(unsigned char* value);
void RotateLeft16(unsigned short* value);
void RotateRight16(unsigned short* value);
void SwapNibbles(unsigned char* value);
// Reverses the four nibbles.
void SwapBytes(unsigned short* value);
// Exchanges the two bytes.
void ByteSwap(unsigned short* value);
// True when the bytes XOR to 255; false for length 0.
bool CheckExOr(const unsigned char* data, unsigned char length);

// Radix-64: the Base64 alphabet and padding, each three bytes taken least significant bit
// first (not readable by a standard Base64 decoder).

// New text; null when data is null and length is not 0.
char* GetRadix64(const unsigned char* data, unsigned short length);
// Decodes into a new array in *out (null when no byte results) and returns its length.
// A "=" ends its group of four; decoding stops after 65535 bytes.
unsigned short Radix64ToByte(const char* text, unsigned char** out);
// 0 to 63; 0 for any other character, "=" included.
std::uint8_t ConvertRadix64(char c);

// Colours: red in bits 0-7, green 8-15, blue 16-23.

unsigned long RGB2Color(unsigned char red, unsigned char green, unsigned char blue);
unsigned char ComponentR(unsigned long color);
unsigned char ComponentG(unsigned long color);
unsigned char ComponentB(unsigned long color);

} // namespace KovLibrary
