#pragma once

#include <cstdint>

// SHA-1 digest of a text, fed incrementally; the digest comes out as five
// 32-bit words (H0 first). Used for the password digests of the
// authentication requests. One object per digest, one thread at a time.
class SHA1 {
public:
    SHA1();
    virtual ~SHA1();

    // Back to the initial state; call once after construction.
    void Reset();
    // Feeds the bytes of a NUL-terminated text (up to the NUL).
    SHA1& Input(const char* text);
    // false (digest untouched) when the object is corrupted: input after the
    // digest was fixed, or a message of 2^64 bits or more. Repeated calls
    // give the same words.
    bool Result(uint32_t digest[5]);

private:
    void InputByte(uint8_t byte);
    void ProcessBlock();
    void PadMessage();

    uint32_t m_state[5];
    uint32_t m_lengthLow = 0;
    uint32_t m_lengthHigh = 0;
    uint8_t m_block[64];
    int32_t m_blockIndex = 0;
    bool m_computed = false;
    bool m_corrupted = false;
};
