#pragma once

#include <cstdio>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// Detached signatures of client installers: a SHA-256 digest signed with the
// private half of the configured key (RSA PKCS #1 v1.5 or ECDSA), the bytes
// that `openssl dgst -sha256 -sign key.pem -out installer.sig installer`
// writes.
class InstallerSignature {
public:
    // True when the text holds a PEM public key.
    static bool IsUsablePublicKey(const std::string& publicKeyPem);
    // Reads the file from its current position to its end; true only when
    // the signature matches those bytes.
    static bool Verify(const std::string& publicKeyPem, std::FILE* file, const std::string& signature);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
