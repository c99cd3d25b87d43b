#pragma once

#include "kov/runtime/ElementList.h"
#include "kov/runtime/Mutex.h"

#include <cstdarg>
#include <cstdint>
#include <memory>

namespace KovLibrary
{

// One block of a TBuffer. Capacity is reserved in whole granules.
class TBufferData : public TListElement
{
public:
    static constexpr const char* className = "TBufferData";
    // From this capacity on a block grows geometrically instead of granule by granule.
    static constexpr std::uint32_t largeBlock = 8192;

    TBufferData(const unsigned char* bytes, std::uint32_t length, std::uint16_t granularity);
    ~TBufferData() override = default;

    TBufferData* Next() const { return static_cast<TBufferData*>(TListElement::Next()); }
    TBufferData* Prev() const { return static_cast<TBufferData*>(TListElement::Prev()); }

    // Null when extra more bytes fit; otherwise sets the new capacity and returns a new,
    // unfilled array of it that the caller fills and takes over.
    unsigned char* AddMemory(std::uint32_t extra);
    void Append(const unsigned char* bytes, std::uint32_t n);
    // The caller guarantees offset <= Length().
    void Insert(std::uint32_t offset, const unsigned char* bytes, std::uint32_t n);

    std::uint16_t Granularity() const { return m_granularity; }
    std::uint32_t Capacity() const { return m_capacity; }
    std::uint32_t Length() const { return m_length; }
    unsigned char* Data() const { return m_data.get(); }

private:
    friend class TBuffer;
    void Reserve(std::uint32_t extra);

    std::uint16_t m_granularity;
    std::uint32_t m_capacity{0};
    std::uint32_t m_length{0};
    std::unique_ptr<unsigned char[]> m_data;
};

// A locked first-in first-out queue of byte blocks. Every operation but the conversion
// operator takes the buffer's (recursive) lock; those of two buffers take both locks in
// address order. Pointers into the first block stay valid
// until that block is removed or grows. Arrays handed out ("pointer to a new array")
// belong to the caller, who frees them with delete[].
class TBuffer : public TMutex, public TElementList
{
public:
    static constexpr const char* className = "TBuffer";
    static constexpr std::size_t printfArea = 1024;

    explicit TBuffer(std::uint16_t granularity = 128);
    ~TBuffer() override;
    TBuffer(const TBuffer&) = delete;

    // Data of the first block, null when empty; takes no lock.
    operator const unsigned char*() const;
    // Replaces the blocks by copies of the other's.
    TBuffer& operator=(const TBuffer& other);
    // Appends the other's first block (only) to this buffer's last block.
    TBuffer& operator+=(const TBuffer& other);

    void Clear();
    // Copies the first block; the destination holds Len() bytes. Its length, 0 when empty or null.
    std::uint32_t Get(unsigned char* destination);
    // A new array with a copy of the first block; 0 and null when empty.
    std::uint32_t Get(unsigned char** array);
    // Joins two or more blocks into one; returns the total, or 0 with fewer than two.
    std::uint32_t Collect();
    // Joins every block and removes the result into the destination, which holds Total() bytes
    // (taken before the call); the number of bytes, 0 when empty or null.
    std::uint32_t Collect(unsigned char* destination);
    // The same into a new array of Total() bytes (null when empty).
    std::uint32_t Collect(unsigned char** array);
    // The bytes of all blocks together.
    std::uint32_t Total();
    // A new block with a copy of the bytes; nothing for n = 0.
    void Append(const void* bytes, std::uint32_t n);
    // Adds to the end of the last block (a new block when empty).
    void AppendBytes(const void* bytes, std::uint32_t n);
    // Formats (cut to 1024 bytes, no NUL stored) as a new block / onto the last block.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void CatPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Deletes the first block; returns its length, 0 when empty.
    std::uint32_t Remove();
    // Copies the first block (the destination holds Len() bytes), then deletes it.
    std::uint32_t Remove(unsigned char* destination);
    // Hands over the first block's array (null when empty), then removes the block.
    std::uint32_t Remove(unsigned char** array);
    // Takes count bytes off the front of the first block (all of it deletes the block);
    // returns how many went, at most count and Len(). The destination holds that many bytes
    // (count is enough); the array is new, of that many bytes.
    std::uint32_t RemoveBytes(std::uint32_t count);
    std::uint32_t RemoveBytes(std::uint32_t count, unsigned char* destination);
    std::uint32_t RemoveBytes(std::uint32_t count, unsigned char** array);
    // Takes up to count bytes at the offset out of the first block; never deletes it. Returns
    // how many went; the destination holds count bytes, the array is new, of those that went.
    std::uint32_t RemoveBytesAt(std::uint32_t offset, std::uint32_t count);
    std::uint32_t RemoveBytesAt(std::uint32_t offset, std::uint32_t count, unsigned char* destination);
    std::uint32_t RemoveBytesAt(std::uint32_t offset, std::uint32_t count, unsigned char** array);
    // The number of blocks.
    std::uint32_t Count();
    // The bytes of the first block (0 when empty); Total() counts all blocks.
    std::uint32_t Len();
    // The first block's bytes, null when empty.
    unsigned char* Data();
    // Overwrites the first block from the offset, extending it; false past its end.
    bool Set(std::uint32_t offset, const void* bytes, std::uint32_t n);
    // Inserts into the last block at the offset; false past its end.
    bool Insert(std::uint32_t offset, const void* bytes, std::uint32_t n);

    std::uint16_t Granularity() const { return m_granularity; }
    TBufferData* First() const { return static_cast<TBufferData*>(GetFirst()); }
    TBufferData* Last() const { return static_cast<TBufferData*>(GetLast()); }

private:
    void VPrintf(bool cat, const char* format, va_list args);
    std::uint32_t Cut(std::uint32_t offset, std::uint32_t count, unsigned char* destination);

    std::uint16_t m_granularity;
};

} // namespace KovLibrary
