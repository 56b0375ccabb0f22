/*
 * Checks an installer's detached signature with OpenSSL. Verify hashes the file with SHA-256,
 * appends the version text to the raw digest and checks the signature over both, which ties it to
 * that version. The key check parses the PEM text through the same helper, so both accept the same
 * keys.
 */
#include "InstallerSignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

KeyPtr ReadPublicKey(const std::string& pem)
{
    // The upper bound also keeps the size within int for the cast below.
    if (pem.empty() || pem.size() > 65536) {
        return nullptr;
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        return nullptr;
    }
    // Gives null for text that does not parse. The BIO only reads from pem's memory, and the key
    // does not need it afterwards.
    KeyPtr key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key;
}

}  // namespace

bool InstallerSignature::IsUsablePublicKey(const std::string& publicKeyPem)
{
    return ReadPublicKey(publicKeyPem) != nullptr;
}

bool InstallerSignature::Verify(const std::string& publicKeyPem, std::FILE* file, const std::string& version,
                                const std::string& signature)
{
    KeyPtr key = ReadPublicKey(publicKeyPem);
    ContextPtr digest(EVP_MD_CTX_new());
    ContextPtr verify(EVP_MD_CTX_new());
    if (!key || !digest || !verify || file == nullptr || signature.empty() ||
        EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        return false;
    }
    std::vector<unsigned char> block(65536);
    for (;;) {
        // Reads from the current position, so the caller must have the file at its start.
        const size_t read = std::fread(block.data(), 1, block.size(), file);
        if (read > 0 && EVP_DigestUpdate(digest.get(), block.data(), read) != 1) {
            return false;
        }
        // A short read means end of file or an error; ferror below tells them apart, so a partly
        // read file is not accepted.
        if (read < block.size()) {
            break;
        }
    }
    unsigned char fileDigest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (std::ferror(file) != 0 || EVP_DigestFinal_ex(digest.get(), fileDigest, &digestLength) != 1) {
        return false;
    }
    std::string signedData(reinterpret_cast<const char*>(fileDigest), digestLength);
    signedData += version;
    // Only 1 means a match; OpenSSL reports a mismatch or an error with other values.
    return EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(verify.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(signedData.data()), signedData.size()) == 1;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
