#include "hls/aes128_decryptor.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <limits>

namespace {

constexpr int kBlockSize = 16;

}  // namespace

void Aes128Decryptor::ContextDeleter::operator()(evp_cipher_ctx_st* context) const {
    EVP_CIPHER_CTX_free(context);
}

Aes128Decryptor::Aes128Decryptor(std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> context)
    : context_(std::move(context)) {}

Aes128Decryptor::Aes128Decryptor(Aes128Decryptor&&) noexcept = default;
Aes128Decryptor& Aes128Decryptor::operator=(Aes128Decryptor&&) noexcept = default;
Aes128Decryptor::~Aes128Decryptor() = default;

std::optional<Aes128Decryptor> Aes128Decryptor::create(const QByteArray& key,
                                                       const QByteArray& iv) {
    if (key.size() != kBlockSize || iv.size() != kBlockSize) return std::nullopt;
    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) != 1) {
        return std::nullopt;
    }
    return Aes128Decryptor(std::move(context));
}

std::optional<QByteArray> Aes128Decryptor::update(const char* data, std::size_t size) {
    // The output may be a block longer than the input, and both lengths are ints to OpenSSL.
    if (!context_ || size > std::size_t(std::numeric_limits<int>::max() - kBlockSize)) {
        context_.reset();
        return std::nullopt;
    }
    QByteArray plain(int(size) + kBlockSize, Qt::Uninitialized);
    int written = 0;
    if (EVP_DecryptUpdate(context_.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                          reinterpret_cast<const unsigned char*>(data), int(size)) != 1) {
        context_.reset();
        return std::nullopt;
    }
    plain.resize(written);
    return plain;
}

std::optional<QByteArray> Aes128Decryptor::finish() {
    if (!context_) return std::nullopt;
    QByteArray plain(kBlockSize, Qt::Uninitialized);
    int written = 0;
    const bool padded =
        EVP_DecryptFinal_ex(context_.get(), reinterpret_cast<unsigned char*>(plain.data()),
                            &written) == 1;
    context_.reset();
    if (!padded) {
        // OpenSSL queues the cause per thread; left there it would be taken for a later
        // failure of libcurl's TLS on this thread.
        ERR_clear_error();
        return std::nullopt;
    }
    plain.resize(written);
    return plain;
}

QByteArray sequence_number_iv(quint64 sequence) {
    QByteArray iv(kBlockSize, '\0');
    for (int i = kBlockSize - 1; sequence != 0; --i, sequence >>= 8) {
        iv[i] = char(sequence & 0xFF);
    }
    return iv;
}
