/*
 * A stream buffer over one contiguous memory block that it either owns or borrows. The read and
 * write areas both span the whole capacity and have separate positions. Whenever the block moves
 * or changes size, the areas must be set again, because they hold raw pointers into it. Only an
 * owned block can grow.
 */
#include "RefCountedBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tavrelo {

RefCountedBuffer::RefCountedBuffer(int32_t initialCapacity) : m_capacity(std::max<int32_t>(initialCapacity, 0))
{
    m_block = static_cast<char*>(std::malloc(static_cast<size_t>(m_capacity)));
    // Covers a failed allocation and a null result for size 0; the buffer then starts empty and
    // can still grow on the first write.
    if (m_block == nullptr) {
        m_capacity = 0;
    }
    SpanAreas(0, 0);
}

RefCountedBuffer::RefCountedBuffer(char* borrowed, int32_t size)
    : m_capacity(borrowed != nullptr ? std::max<int32_t>(size, 0) : 0), m_block(borrowed), m_owned(false)
{
    SpanAreas(0, 0);
}

RefCountedBuffer::~RefCountedBuffer()
{
    if (m_owned) {
        std::free(m_block);
    }
}

// setp puts the write position back at the start, so pbump has to move it forward afterwards.
void RefCountedBuffer::SpanAreas(std::streamoff readOffset, std::streamoff writeOffset)
{
    setg(m_block, m_block + readOffset, m_block + m_capacity);
    setp(m_block, m_block + m_capacity);
    pbump(static_cast<int>(writeOffset));
}

// Takes ownership of the block, which must come from malloc because it is later passed to free or
// realloc.
std::streambuf* RefCountedBuffer::setbuf(char* block, std::streamsize size)
{
    if (m_owned) {
        std::free(m_block);
    }
    m_owned = true;
    m_block = block;
    m_capacity = block != nullptr ? static_cast<int32_t>(std::max<std::streamsize>(size, 0)) : 0;
    SpanAreas(0, 0);
    return this;
}

bool RefCountedBuffer::Grow(int32_t capacity)
{
    if (!m_owned) {
        return false;
    }
    // Positions are saved as offsets since realloc may move the block and leave the old pointers
    // dangling.
    const std::streamoff readOffset = gptr() - eback();
    const std::streamoff writeOffset = pptr() - pbase();
    char* grown = static_cast<char*>(std::realloc(m_block, static_cast<size_t>(capacity)));
    // On failure realloc leaves the old block valid, so the buffer stays usable as it was.
    if (grown == nullptr) {
        return false;
    }
    m_block = grown;
    m_capacity = capacity;
    SpanAreas(readOffset, writeOffset);
    return true;
}

bool RefCountedBuffer::Reserve(int32_t capacity)
{
    return capacity <= m_capacity || Grow(capacity);
}

RefCountedBuffer::int_type RefCountedBuffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    // Doubles the capacity with a minimum of 128, so 0 becomes 128 and 100 becomes 200. The first
    // test stops the doubling from overflowing int32_t.
    if (m_capacity > std::numeric_limits<int32_t>::max() / 2 || !Grow(std::max<int32_t>(m_capacity * 2, 128))) {
        return traits_type::eof();
    }
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

RefCountedBuffer::pos_type RefCountedBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which)
{
    const bool in = (which & std::ios_base::in) != 0;
    const bool out = (which & std::ios_base::out) != 0;
    const pos_type invalid(off_type(-1));
    if (!in && !out) {
        return invalid;
    }
    off_type base = 0;
    if (dir == std::ios_base::cur) {
        if (in && out) {
            return invalid;  // ambiguous: the two positions differ
        }
        base = in ? gptr() - eback() : pptr() - pbase();
    } else if (dir == std::ios_base::end) {
        // The end is the capacity, not the last byte written: with capacity 128, an offset of -8
        // lands on 120.
        base = m_capacity;
    }
    const off_type target = base + off;
    // Seeking never grows the buffer; the capacity itself is the furthest valid position.
    if (target < 0 || target > m_capacity) {
        return invalid;
    }
    if (in) {
        setg(m_block, m_block + target, m_block + m_capacity);
    }
    if (out) {
        setp(m_block, m_block + m_capacity);
        pbump(static_cast<int>(target));
    }
    return pos_type(target);
}

RefCountedBuffer::pos_type RefCountedBuffer::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace tavrelo
