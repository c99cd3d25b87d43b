/*
 * Queues byte blocks under one recursive lock: new blocks go to the end, and reading and removal
 * work on the first. AppendBytes and Insert change the last block and Set the first, so with a
 * single block they all meet in the same bytes. The block class does the growing and copying and
 * takes no lock itself; that is left to the queue. Queue methods call each other with the lock
 * held, for instance Collect into Remove into Get, which is why the mutex must be recursive.
 */
#include "kov/runtime/Buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace KovLibrary
{

// A granularity of 0 becomes 1 because AddMemory divides by it. Without bytes or length the block
// starts with no array: Data() is null and the capacity 0.
TBufferData::TBufferData(const unsigned char* bytes, std::uint32_t length, std::uint16_t granularity)
    : TBaseClass(className), m_granularity(granularity ? granularity : 1)
{
    if (bytes && length)
        Append(bytes, length);
}

unsigned char* TBufferData::AddMemory(std::uint32_t extra)
{
    const std::uint32_t needed = m_length + extra;
    if (m_capacity >= needed)
        return nullptr;
    // Rounds to the next multiple strictly above, so an exact fit still gains a granule: with
    // granularity 128, 100 bytes give 128 and 128 give 256.
    const auto granules = [this](std::uint32_t bytes)
    { return bytes + m_granularity - (bytes % m_granularity); };
    // Example with granularity 128: a block of capacity 8192 that needs 8200 bytes gets 8320 from
    // this line, below 12288, so the rule for large blocks raises it to 12416.
    std::uint32_t capacity = granules(needed);
    // A large block grows by half again at least: a document written piece by piece into
    // one block would otherwise be copied over once per granule.
    if (m_capacity >= largeBlock && capacity < m_capacity + m_capacity / 2)
        capacity = granules(m_capacity + m_capacity / 2);
    m_capacity = capacity;
    return new unsigned char[m_capacity];
}

void TBufferData::Reserve(std::uint32_t extra)
{
    if (unsigned char* grown = AddMemory(extra))
    {
        if (m_length)
            std::memcpy(grown, m_data.get(), m_length);
        m_data.reset(grown);
    }
}

// The bytes must not lie in this block: Reserve may free the old array before the copy reads them.
void TBufferData::Append(const unsigned char* bytes, std::uint32_t n)
{
    Reserve(n);
    std::memcpy(m_data.get() + m_length, bytes, n);
    m_length += n;
}

// Opens a gap of n bytes at the offset and fills it. With length 10, offset 4 and n 3, bytes 0 to
// 3 stay, the six from 4 on move to 7, and the length becomes 13. m_length changes last because
// the moves are computed from the old length.
void TBufferData::Insert(std::uint32_t offset, const unsigned char* bytes, std::uint32_t n)
{
    if (unsigned char* grown = AddMemory(n))
    {
        std::memcpy(grown, m_data.get(), offset);
        std::memcpy(grown + offset + n, m_data.get() + offset, m_length - offset);
        m_data.reset(grown);
    }
    else
    {
        std::memmove(m_data.get() + offset + n, m_data.get() + offset, m_length - offset);
    }
    std::memcpy(m_data.get() + offset, bytes, n);
    m_length += n;
}

namespace
{
// Holds two buffers' locks, taken in address order so two threads assigning the two
// buffers to each other cannot each hold one and wait for the other.
class TPairLock
{
public:
    // std::less orders unrelated pointers, which the plain operator does not promise. m_second is
    // chosen by looking at m_first, so m_first must stay declared before it.
    TPairLock(TMutex& a, TMutex& b) : m_first(std::less<>()(&a, &b) ? a : b), m_second(&m_first == &a ? b : a)
    {
        m_first.Lock();
        m_second.Lock();
    }
    ~TPairLock()
    {
        m_second.Unlock();
        m_first.Unlock();
    }

private:
    TMutex& m_first;
    TMutex& m_second;
};
} // namespace

TBuffer::TBuffer(std::uint16_t granularity)
    : TBaseClass(className), TMutex(true), TElementList(true), m_granularity(granularity)
{
}

TBuffer::~TBuffer()
{
    Clear();
}

TBuffer::operator const unsigned char*() const
{
    TBufferData* first = First();
    return first ? first->Data() : nullptr;
}

TBuffer& TBuffer::operator=(const TBuffer& other)
{
    if (&other == this)
        return *this;
    auto& source = const_cast<TBuffer&>(other);
    TPairLock lock(*this, source);
    TElementList::Clear();
    for (TBufferData* block = source.First(); block; block = block->Next())
    {
        // Copies are built with this buffer's granularity, not the source's, and the block
        // boundaries are kept.
        auto* copy = new TBufferData(block->Data(), block->Length(), m_granularity);
        TElementList::Append(copy);
    }
    return *this;
}

TBuffer& TBuffer::operator+=(const TBuffer& other)
{
    auto& source = const_cast<TBuffer&>(other);
    if (&other == this)
    {
        // With a single block the first is also the last, so appending could free the array it
        // reads from; the bytes go through a temporary copy.
        TLockGuard lock(*this);
        if (TBufferData* first = First())
        {
            std::unique_ptr<unsigned char[]> copy(new unsigned char[first->Length()]);
            const std::uint32_t n = first->Length();
            std::memcpy(copy.get(), first->Data(), n);
            AppendBytes(copy.get(), n);
        }
        return *this;
    }
    TPairLock lock(*this, source);
    if (TBufferData* first = source.First())
        AppendBytes(first->Data(), first->Length());
    return *this;
}

void TBuffer::Clear()
{
    TLockGuard lock(*this);
    TElementList::Clear();
}

std::uint32_t TBuffer::Get(unsigned char* destination)
{
    TLockGuard lock(*this);
    TBufferData* first = First();
    if (!first || !destination)
        return 0;
    std::memcpy(destination, first->Data(), first->Length());
    return first->Length();
}

std::uint32_t TBuffer::Get(unsigned char** array)
{
    if (!array)
        return 0;
    TLockGuard lock(*this);
    *array = nullptr;
    TBufferData* first = First();
    if (!first)
        return 0;
    *array = new unsigned char[first->Length() ? first->Length() : 1];
    std::memcpy(*array, first->Data(), first->Length());
    return first->Length();
}

// The joined block is filled while the old ones are still in the list, and only then replaces
// them. Its capacity is exactly the total, so the next byte added to it makes it grow.
std::uint32_t TBuffer::Collect()
{
    TLockGuard lock(*this);
    if (Size() < 2)
        return 0;
    std::uint32_t total = 0;
    for (TBufferData* block = First(); block; block = block->Next())
        total += block->Length();
    auto* joined = new TBufferData(nullptr, 0, m_granularity);
    joined->m_data.reset(new unsigned char[total ? total : 1]);
    joined->m_capacity = total;
    for (TBufferData* block = First(); block; block = block->Next())
    {
        if (block->Length())
            std::memcpy(joined->m_data.get() + joined->m_length, block->Data(), block->Length());
        joined->m_length += block->Length();
    }
    TElementList::Clear();
    TElementList::Append(joined);
    return total;
}

std::uint32_t TBuffer::Collect(unsigned char* destination)
{
    TLockGuard lock(*this);
    // The result is ignored because it is 0 for a single block too; Remove then takes that block
    // as it is and returns its length.
    Collect();
    return destination ? Remove(destination) : 0;
}

std::uint32_t TBuffer::Collect(unsigned char** array)
{
    TLockGuard lock(*this);
    Collect();
    return array ? Remove(array) : 0;
}

std::uint32_t TBuffer::Total()
{
    TLockGuard lock(*this);
    std::uint32_t total = 0;
    for (TBufferData* block = First(); block; block = block->Next())
        total += block->Length();
    return total;
}

void TBuffer::Append(const void* bytes, std::uint32_t n)
{
    if (!n || !bytes)
        return;
    TLockGuard lock(*this);
    TElementList::Append(new TBufferData(static_cast<const unsigned char*>(bytes), n, m_granularity));
}

void TBuffer::AppendBytes(const void* bytes, std::uint32_t n)
{
    if (!n || !bytes)
        return;
    TLockGuard lock(*this);
    if (TBufferData* last = Last())
        last->Append(static_cast<const unsigned char*>(bytes), n);
    else
        Append(bytes, n);
}

void TBuffer::VPrintf(bool cat, const char* format, va_list args)
{
    char area[printfArea + 1];
    const int written = std::vsnprintf(area, sizeof area, format, args);
    if (written <= 0)
        return;
    // vsnprintf returns the length the whole text would have had, so it is cut to what the array
    // holds: a text of 3000 bytes gives 1024. The array's extra byte is for the NUL, which is not
    // stored.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(written, printfArea));
    if (cat)
        AppendBytes(area, n);
    else
        Append(area, n);
}

void TBuffer::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(false, format, args);
    va_end(args);
}

void TBuffer::CatPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(true, format, args);
    va_end(args);
}

std::uint32_t TBuffer::Remove()
{
    TLockGuard lock(*this);
    TBufferData* first = First();
    if (!first)
        return 0;
    const std::uint32_t length = first->Length();
    TElementList::Disconnect(first);
    delete first;
    return length;
}

std::uint32_t TBuffer::Remove(unsigned char* destination)
{
    TLockGuard lock(*this);
    if (destination)
        Get(destination);
    return Remove();
}

std::uint32_t TBuffer::Remove(unsigned char** array)
{
    TLockGuard lock(*this);
    if (array)
    {
        // The block gives up its array, so deleting it below does not free what the caller now
        // owns. m_length is untouched, and Remove() still returns the right count.
        TBufferData* first = First();
        *array = first ? first->m_data.release() : nullptr;
        // A block that never held bytes has no array; a one-byte array is made for it, so that
        // null is left to mean an empty buffer.
        if (first && !*array)
            *array = new unsigned char[1];
    }
    return Remove();
}

std::uint32_t TBuffer::RemoveBytes(std::uint32_t count)
{
    TLockGuard lock(*this);
    TBufferData* first = First();
    if (!first)
        return 0;
    // Tested before count == 0, so a block of length 0 is deleted even when no bytes are asked
    // for.
    if (count >= first->Length())
        return Remove();
    if (count == 0)
        return 0;
    std::memmove(first->Data(), first->Data() + count, first->Length() - count);
    first->m_length -= count;
    return count;
}

std::uint32_t TBuffer::RemoveBytes(std::uint32_t count, unsigned char* destination)
{
    TLockGuard lock(*this);
    TBufferData* first = First();
    const std::uint32_t n = first ? std::min(count, first->Length()) : 0;
    if (n && destination)
        std::memcpy(destination, first->Data(), n);
    return RemoveBytes(n);
}

std::uint32_t TBuffer::RemoveBytes(std::uint32_t count, unsigned char** array)
{
    TLockGuard lock(*this);
    TBufferData* first = First();
    if (!first)
    {
        if (array)
            *array = nullptr;
        return 0;
    }
    const std::uint32_t n = std::min(count, first->Length());
    if (!array)
        return RemoveBytes(n);
    *array = new unsigned char[n ? n : 1];
    return RemoveBytes(n, *array);
}

// Takes no lock: the callers hold it. The count is limited to what lies behind the offset: with
// length 10, offset 7 and count 5, three bytes go and the length becomes 7. Even when every byte
// goes, the block stays in the queue with length 0.
std::uint32_t TBuffer::Cut(std::uint32_t offset, std::uint32_t count, unsigned char* destination)
{
    TBufferData* first = First();
    std::uint32_t n = first ? std::min(count, first->Length()) : 0;
    if (!n || offset >= first->Length())
        return 0;
    const std::uint32_t length = first->Length();
    n = std::min(n, length - offset);
    unsigned char* data = first->Data();
    if (destination)
        std::memcpy(destination, data + offset, n);
    std::memmove(data + offset, data + offset + n, length - offset - n);
    first->m_length -= n;
    return n;
}

std::uint32_t TBuffer::RemoveBytesAt(std::uint32_t offset, std::uint32_t count)
{
    TLockGuard lock(*this);
    return Cut(offset, count, nullptr);
}

std::uint32_t TBuffer::RemoveBytesAt(std::uint32_t offset, std::uint32_t count, unsigned char* destination)
{
    TLockGuard lock(*this);
    if (offset == 0)
        return RemoveBytes(count, destination);
    return Cut(offset, count, destination);
}

std::uint32_t TBuffer::RemoveBytesAt(std::uint32_t offset, std::uint32_t count, unsigned char** array)
{
    TLockGuard lock(*this);
    if (array)
        *array = nullptr;
    if (offset == 0)
        return RemoveBytes(count, array);
    if (!array)
        return Cut(offset, count, nullptr);
    TBufferData* first = First();
    std::uint32_t n = first ? std::min(count, first->Length()) : 0;
    if (!n || offset >= first->Length())
        return 0;
    // Limited just as Cut does it, so the array has exactly the size of what goes.
    n = std::min(n, first->Length() - offset);
    *array = new unsigned char[n];
    return Cut(offset, n, *array);
}

std::uint32_t TBuffer::Count()
{
    TLockGuard lock(*this);
    return Size();
}

std::uint32_t TBuffer::Len()
{
    TLockGuard lock(*this);
    TBufferData* first = First();
    return first ? first->Length() : 0;
}

unsigned char* TBuffer::Data()
{
    TLockGuard lock(*this);
    TBufferData* first = First();
    return first ? first->Data() : nullptr;
}

// An offset equal to the length is allowed and only appends. With length 10, offset 8 and n 5, two
// bytes are overwritten and three appended, for a length of 13; that growth may move the block to
// a new array, which ends pointers from Data().
bool TBuffer::Set(std::uint32_t offset, const void* bytes, std::uint32_t n)
{
    TLockGuard lock(*this);
    TBufferData* first = First();
    if (!first || offset > first->Length())
        return false;
    const auto* source = static_cast<const unsigned char*>(bytes);
    const std::uint32_t inside = std::min(n, first->Length() - offset);
    if (inside)
        std::memcpy(first->Data() + offset, source, inside);
    if (n > inside)
        first->Append(source + inside, n - inside);
    return true;
}

// Works on the last block, unlike Set. In an empty buffer offset 0 is the one valid position, and
// the bytes form a new block; with n = 0 the call succeeds there and adds none.
bool TBuffer::Insert(std::uint32_t offset, const void* bytes, std::uint32_t n)
{
    TLockGuard lock(*this);
    TBufferData* last = Last();
    if (!last)
    {
        if (offset != 0)
            return false;
        Append(bytes, n);
        return true;
    }
    if (offset > last->Length())
        return false;
    if (n)
        last->Insert(offset, static_cast<const unsigned char*>(bytes), n);
    return true;
}

} // namespace KovLibrary
