/*
 * Computes a SHA-1 digest incrementally. Input bytes collect in a 64-byte block, and each full
 * block is mixed into the five-word state. Result pads the message once and copies the state out;
 * after that, Reset must be called before new input. Input after Result, or too long a message,
 * marks the object corrupted until Reset.
 */
#include "SHA1.h"

#include <cstring>

namespace {

// bits must be 1 to 31, since a shift by 32 is undefined.
inline uint32_t Rotl(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

}  // namespace

SHA1::SHA1()
{
    Reset();
}

SHA1::~SHA1() = default;

void SHA1::Reset()
{
    m_state[0] = 0x67452301u;
    m_state[1] = 0xEFCDAB89u;
    m_state[2] = 0x98BADCFEu;
    m_state[3] = 0x10325476u;
    m_state[4] = 0xC3D2E1F0u;
    m_lengthLow = 0;
    m_lengthHigh = 0;
    std::memset(m_block, 0, sizeof(m_block));
    m_blockIndex = 0;
    m_computed = false;
    m_corrupted = false;
}

// Stops at the terminating zero, so data containing zero bytes cannot be passed whole. Null adds
// nothing.
SHA1& SHA1::Input(const char* text)
{
    if (text == nullptr) {
        return *this;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        InputByte(static_cast<uint8_t>(*p));
    }
    return *this;
}

void SHA1::InputByte(uint8_t byte)
{
    if (m_computed || m_corrupted) {
        m_corrupted = true;
        return;
    }
    m_block[m_blockIndex++] = byte;
    m_lengthLow += 8;
    // The length is counted in bits across two 32-bit words; the low word reaching 0 means it
    // wrapped and carries into the high one.
    if (m_lengthLow == 0) {
        ++m_lengthHigh;
        if (m_lengthHigh == 0) {
            m_corrupted = true;  // 2^64 bits and more cannot be encoded
        }
    }
    if (m_blockIndex == 64) {
        ProcessBlock();
    }
}

void SHA1::ProcessBlock()
{
    uint32_t w[80];
    // Words are assembled high byte first, whatever the byte order of the machine.
    for (int t = 0; t < 16; ++t) {
        w[t] = (static_cast<uint32_t>(m_block[t * 4]) << 24) | (static_cast<uint32_t>(m_block[t * 4 + 1]) << 16) |
               (static_cast<uint32_t>(m_block[t * 4 + 2]) << 8) | static_cast<uint32_t>(m_block[t * 4 + 3]);
    }
    for (int t = 16; t < 80; ++t) {
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    uint32_t a = m_state[0];
    uint32_t b = m_state[1];
    uint32_t c = m_state[2];
    uint32_t d = m_state[3];
    uint32_t e = m_state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        uint32_t k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_blockIndex = 0;
}

void SHA1::PadMessage()
{
    // One 0x80 byte, zeros up to byte 56 (spilling into an extra block when
    // fewer than 8 bytes remain), then the bit length, high byte first.
    m_block[m_blockIndex++] = 0x80;
    // With 55 message bytes the index is now 56 and the length still fits in this block; with 56
    // it is 57 and a second block is needed.
    if (m_blockIndex > 56) {
        while (m_blockIndex < 64) {
            m_block[m_blockIndex++] = 0;
        }
        ProcessBlock();
    }
    while (m_blockIndex < 56) {
        m_block[m_blockIndex++] = 0;
    }
    for (int i = 0; i < 4; ++i) {
        m_block[56 + i] = static_cast<uint8_t>(m_lengthHigh >> (24 - 8 * i));
        m_block[60 + i] = static_cast<uint8_t>(m_lengthLow >> (24 - 8 * i));
    }
    ProcessBlock();
}

bool SHA1::Result(uint32_t digest[5])
{
    if (m_corrupted) {
        return false;
    }
    // Padding changes the state, so it runs only once; repeated calls return the same digest.
    if (!m_computed) {
        PadMessage();
        std::memset(m_block, 0, sizeof(m_block));
        m_computed = true;
    }
    // The digest is returned as words, not bytes, so the caller chooses the byte order when
    // writing it out.
    for (int i = 0; i < 5; ++i) {
        digest[i] = m_state[i];
    }
    return true;
}
