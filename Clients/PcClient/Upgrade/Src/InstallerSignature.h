#pragma once

#include <cstdio>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// Detached signatures of client installers. The signed data is the
// installer's SHA-256 digest (32 bytes) followed by the version it is
// offered as, in text ("1.3.2.0"), so that an older installer cannot stand
// in for a newer one with its own valid signature. The signature is a
// SHA-256 signature of that data with the private half of the configured key
// (RSA PKCS #1 v1.5 or ECDSA): what `openssl dgst -sha256 -sign key.pem`
// writes for it.
class InstallerSignature {
public:
    // True when the text holds a PEM public key.
    static bool IsUsablePublicKey(const std::string& publicKeyPem);
    // Reads the file from its current position to its end; true only when
    // the signature matches those bytes offered as `version`.
    static bool Verify(const std::string& publicKeyPem, std::FILE* file, const std::string& version,
                       const std::string& signature);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
