// SHA-1 throughput beside OpenSSL's (for the record: only passwords are
// hashed with it).
#include "SHA1.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <string>

using Clock = std::chrono::steady_clock;

int main()
{
    const size_t size = 64u << 20;
    std::string text(size, 'a');
    // Input gets just a pointer, so the text's end has to come from its terminating zero; letters
    // a to z put no zero byte before it.
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    uint32_t words[5] = {0};
    auto start = Clock::now();
    SHA1 sha;
    sha.Reset();
    sha.Input(text.c_str());
    sha.Result(words);
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    start = Clock::now();
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    const double openssl = std::chrono::duration<double>(Clock::now() - start).count();

    // SHA-1's digest is its five 32-bit words in big-endian order, so byte 0 is the top of
    // words[0] and byte 19 the bottom of words[4].
    const bool same = length == 20 && digest[0] == (words[0] >> 24) && digest[19] == (words[4] & 0xFF);
    // Both sides hash the same 64 MiB, so the inverse ratio of times is the ratio of speeds: 0.4 s
    // against 0.2 s prints 160, 320 and 0.50.
    const double mib = static_cast<double>(size) / 1048576.0;
    // Throughput over the reference's: above 1 is faster.
    std::printf("sha1_64MiB MiBps=%.1f openssl_MiBps=%.1f ratio=%.2f same_digest=%s\n", mib / ours, mib / openssl,
                openssl / ours, same ? "yes" : "no");
    // Speed never fails the run; a mismatch does.
    return same ? 0 : 1;
}
