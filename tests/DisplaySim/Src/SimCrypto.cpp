// Digests and the TLS certificate of the simulator, with OpenSSL only.

#include "DisplaySimulator.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <mutex>

namespace tavrelo {
namespace sim {

// Gives the SHA-1 of the secret as five big-endian words, the form in which Authenticate gets the
// client's digest. Digest bytes 01 02 03 04 become the word 0x01020304. The words are cleared
// first, so a return without a digest leaves no old values in them.
void SimDigest(const std::string& secret, uint32_t words[5])
{
    for (int i = 0; i < 5; ++i) {
        words[i] = 0;
    }
    // The client hashes up to the first zero byte.
    const size_t length = secret.find('\0') == std::string::npos ? secret.size() : secret.find('\0');
    if (length == 0) {
        return;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(secret.data(), length, digest, &digestLength, EVP_sha1(), nullptr) != 1 || digestLength != 20) {
        return;
    }
    for (int i = 0; i < 5; ++i) {
        // Each byte is widened to uint32_t before the shift; as a plain int, a byte of 0x80 or
        // more shifted by 24 would reach the sign bit.
        words[i] = (uint32_t(digest[4 * i]) << 24) | (uint32_t(digest[4 * i + 1]) << 16) |
                   (uint32_t(digest[4 * i + 2]) << 8) | uint32_t(digest[4 * i + 3]);
    }
}

namespace {

constexpr int SLOW_HASH_SIZE = 32;

}  // namespace

// Returns an empty string if the generator fails, so a caller has to check the size before using
// the bytes.
std::string SimRandomBytes(size_t count)
{
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<int>(count)) != 1) {
        bytes.clear();
    }
    return bytes;
}

// PBKDF2 with HMAC-SHA-256, giving 32 raw bytes, not text. Fewer than one round or a failure in
// the library gives an empty string.
std::string SimSlowHash(const std::string& digestBytes, const std::string& salt, int rounds)
{
    if (rounds < 1) {
        return std::string();
    }
    std::string hash(SLOW_HASH_SIZE, '\0');
    if (PKCS5_PBKDF2_HMAC(digestBytes.data(), static_cast<int>(digestBytes.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), rounds,
                          EVP_sha256(), SLOW_HASH_SIZE, reinterpret_cast<unsigned char*>(&hash[0])) != 1) {
        hash.clear();
    }
    return hash;
}

bool SimSlowHashMatches(const std::string& digestBytes, const std::string& salt, const std::string& hash, int rounds)
{
    const std::string candidate = SimSlowHash(digestBytes, salt, rounds);
    // A failed derivation gives an empty candidate, which would equal an empty stored hash; the
    // first test rules that out. The sizes must agree before CRYPTO_memcmp, which reads the same
    // number of bytes from both and takes the same time wherever they differ.
    return !hash.empty() && candidate.size() == hash.size() &&
           CRYPTO_memcmp(candidate.data(), hash.data(), hash.size()) == 0;
}

namespace {

// The data pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
// freed.
std::string BioText(BIO* bio)
{
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// Makes an RSA key and a self-signed certificate for it, both as PEM. The outputs are written only
// when every checked step has worked.
bool MakeCertificate(std::string* certificatePem, std::string* keyPem)
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (key == nullptr) {
        return false;
    }
    X509* certificate = X509_new();
    bool ok = certificate != nullptr;
    if (ok) {
        // The field counts from zero, so 2 stands for X.509 version 3.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Valid from an hour ago, which allows for clocks that differ a little, until seven days
        // or 604800 seconds from now.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 7L * 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("display-sim"), -1,
                                   -1, 0);
        // Issuer and subject are the same name. This and the fields above must be set before
        // signing, since the signature covers them.
        X509_set_issuer_name(certificate, name);
        ok = X509_sign(certificate, key, EVP_sha256()) > 0;
    }
    if (ok) {
        BIO* certBio = BIO_new(BIO_s_mem());
        BIO* keyBio = BIO_new(BIO_s_mem());
        ok = certBio != nullptr && keyBio != nullptr && PEM_write_bio_X509(certBio, certificate) == 1 &&
             PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (ok) {
            *certificatePem = BioText(certBio);
            *keyPem = BioText(keyBio);
        }
        BIO_free(certBio);
        BIO_free(keyBio);
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace

bool SimMakeCertificate(std::string* certificatePem, std::string* keyPem, bool fresh)
{
    if (fresh) {
        return MakeCertificate(certificatePem, keyPem);
    }
    // One key per process: generating RSA keys is slow.
    static std::once_flag once;
    static bool made = false;
    static std::string certificate;
    static std::string key;
    // Runs once even if several threads ask together. A failure is kept as well: later calls
    // without fresh then return false and leave the outputs alone.
    std::call_once(once, [] { made = MakeCertificate(&certificate, &key); });
    if (made) {
        *certificatePem = certificate;
        *keyPem = key;
    }
    return made;
}

}  // namespace sim
}  // namespace tavrelo
