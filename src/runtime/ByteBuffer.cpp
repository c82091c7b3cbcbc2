// CByteBuffer: raw mail data. Append doubles the capacity so building a mail line by line is
// linear; the first block is exactly as large as the first data.

#include "runtime/ByteBuffer.h"

#include "runtime/Memory.h"

#include <climits>
#include <cstring>
#include <utility>

namespace {

// Doubles the current capacity until needed fits: capacity 100 with needed 350 goes 200, 400 and
// returns 400. Zero is handled apart because doubling it would loop forever.
int GrownCapacity(int capacity, int needed)
{
    if (capacity == 0) {
        return needed;
    }
    while (capacity < needed) {
        // Past half of INT_MAX another doubling would overflow int, so the block gets just the
        // size needed.
        if (capacity > INT_MAX / 2) {
            return needed;
        }
        capacity *= 2;
    }
    return capacity;
}

} // namespace

CByteBuffer::CByteBuffer(const void* bytes, int count)
{
    Append(bytes, count);
}

// The copy starts at capacity 0, so its block is as large as the other's length; spare capacity is
// not carried over.
CByteBuffer::CByteBuffer(const CByteBuffer& other)
{
    Append(other.m_data, other.m_length);
}

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_length(std::exchange(other.m_length, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
{
}

CByteBuffer::~CByteBuffer()
{
    FreeBlock(m_data);
}

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other)
{
    if (this != &other) {
        // The copy is complete before the move assignment frees the old block.
        CByteBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept
{
    // Without this test a self-move would free the block and leave the buffer empty.
    if (this != &other) {
        FreeBlock(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

// Grows to exactly length, without the doubling of Append. Shrinking, even to 0, keeps the block
// and its capacity for later appends.
void CByteBuffer::SetLength(int length)
{
    if (length <= 0) {
        m_length = 0;
        return;
    }
    if (length > m_capacity) {
        auto* block = static_cast<unsigned char*>(AllocZeroed(static_cast<std::size_t>(length)));
        if (m_length > 0) {
            std::memcpy(block, m_data, static_cast<std::size_t>(m_length));
        }
        FreeBlock(m_data);
        m_data = block;
        m_capacity = length;
    }
    m_length = length;
}

void CByteBuffer::Append(const CByteBuffer& other)
{
    Append(other.m_data, other.m_length);
}

void CByteBuffer::Append(const void* bytes, int count)
{
    // Subtracting from INT_MAX tests the sum without overflowing. Rejected input leaves the buffer
    // unchanged, and the caller gets no signal.
    if (bytes == nullptr || count <= 0 || count > INT_MAX - m_length) {
        return;
    }
    const int newLength = m_length + count;
    if (newLength > m_capacity) {
        const int capacity = GrownCapacity(m_capacity, newLength);
        auto* block = static_cast<unsigned char*>(AllocZeroed(static_cast<std::size_t>(capacity)));
        if (m_length > 0) {
            std::memcpy(block, m_data, static_cast<std::size_t>(m_length));
        }
        // bytes may lie in the old block (appending a buffer to itself): copy before freeing it.
        std::memcpy(block + m_length, bytes, static_cast<std::size_t>(count));
        FreeBlock(m_data);
        m_data = block;
        m_capacity = capacity;
    } else {
        // There is room, so the block stays where it is and pointers from GetData remain valid.
        std::memmove(m_data + m_length, bytes, static_cast<std::size_t>(count));
    }
    m_length = newLength;
}
