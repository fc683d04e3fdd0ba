#include "net/sha256.h"

#include <openssl/evp.h>

namespace net {

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool usable = md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1;
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::add(const char* data, qint64 size) {
    if (context_->usable && size > 0) {
        context_->usable = EVP_DigestUpdate(context_->md, data, static_cast<size_t>(size)) == 1;
    }
}

QByteArray Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A digest that failed matches none: it is no digest of anything.
    if (!context_->usable || EVP_DigestFinal_ex(context_->md, digest, &length) != 1) {
        return QByteArray();
    }
    context_->usable = false;
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
}

}  // namespace net
