#include "InstallerSignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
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
    if (pem.empty() || pem.size() > 65536) {
        return nullptr;
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        return nullptr;
    }
    KeyPtr key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key;
}

}  // namespace

bool InstallerSignature::IsUsablePublicKey(const std::string& publicKeyPem)
{
    return ReadPublicKey(publicKeyPem) != nullptr;
}

bool InstallerSignature::Verify(const std::string& publicKeyPem, std::FILE* file, const std::string& signature)
{
    KeyPtr key = ReadPublicKey(publicKeyPem);
    ContextPtr context(EVP_MD_CTX_new());
    if (!key || !context || file == nullptr || signature.empty() ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        return false;
    }
    std::vector<unsigned char> block(65536);
    for (;;) {
        const size_t read = std::fread(block.data(), 1, block.size(), file);
        if (read > 0 && EVP_DigestVerifyUpdate(context.get(), block.data(), read) != 1) {
            return false;
        }
        if (read < block.size()) {
            break;
        }
    }
    if (std::ferror(file) != 0) {
        return false;
    }
    return EVP_DigestVerifyFinal(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                 signature.size()) == 1;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
