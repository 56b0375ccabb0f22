#pragma once

#include "IRefCountImpl.h"

#include <cstdint>
#include <streambuf>

namespace tavrelo {

// A reference-counted, growable malloc block with a stream-buffer interface,
// so standard streams can be put on it. Read and write areas both span the
// whole block; seeking is relative to the block (its end is the capacity).
class RefCountedBuffer : public IRefCountImpl, public std::streambuf {
public:
    explicit RefCountedBuffer(int32_t initialCapacity);
    ~RefCountedBuffer() override;

    char* GetBuffer() const { return m_block; }
    int32_t GetCapacity() const { return m_capacity; }

    // Grows the block to `capacity` bytes at once, keeping its content and
    // both positions: a writer that knows how much it will write has the
    // block copied and touched afresh once, not at every doubling. False
    // when it cannot (a borrowed block, no memory), the block as it was;
    // true when it is that large already.
    bool Reserve(int32_t capacity);

protected:
    // Over memory that the derived class owns and keeps alive until its own
    // destructor has run: never freed nor grown here.
    RefCountedBuffer(char* borrowed, int32_t size);

    // Takes over a block that must come from malloc; frees the old one.
    std::streambuf* setbuf(char* block, std::streamsize size) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    int sync() override { return 0; }
    // Grows the block: twice the capacity, at least 128 bytes.
    int_type overflow(int_type ch) override;

private:
    void SpanAreas(std::streamoff readOffset, std::streamoff writeOffset);
    bool Grow(int32_t capacity);

    int32_t m_capacity = 0;
    char* m_block = nullptr;
    bool m_owned = true;
};

}  // namespace tavrelo
