#include "support/aes_fixture.h"

#include <openssl/evp.h>

#include <memory>

QByteArray aes128_cbc_encrypt(const QByteArray& plain, const QByteArray& key,
                              const QByteArray& iv) {
    constexpr int kBlockSize = 16;
    if (key.size() != kBlockSize || iv.size() != kBlockSize) return {};
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray cipher(plain.size() + kBlockSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    int written = 0;
    int last = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) != 1 ||
        EVP_EncryptUpdate(context.get(), out, &written,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          plain.size()) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + written, &last) != 1) {
        return {};
    }
    cipher.resize(written + last);
    return cipher;
}
