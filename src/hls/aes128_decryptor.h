#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <optional>

struct evp_cipher_ctx_st;

// Decrypts one AES-128-CBC stream with PKCS#7 padding (RFC 8216 section 5.2) as it arrives, in
// chunks of any size. Failures are results, never exceptions; after one, or after finish(), every
// call gives nothing.
class Aes128Decryptor {
public:
    // Nothing unless key and iv are 16 bytes each and the cipher could be set up.
    static std::optional<Aes128Decryptor> create(const QByteArray& key, const QByteArray& iv);

    Aes128Decryptor(Aes128Decryptor&&) noexcept;
    Aes128Decryptor& operator=(Aes128Decryptor&&) noexcept;
    ~Aes128Decryptor();

    // The plaintext that the bytes so far give. The last block is held back until finish(),
    // since only then is it known to carry the padding.
    std::optional<QByteArray> update(const char* data, std::size_t size);
    // The rest of the plaintext; nothing when the ciphertext was not a whole number of blocks
    // (an empty one included) or its padding is not PKCS#7.
    std::optional<QByteArray> finish();

private:
    struct ContextDeleter {
        void operator()(evp_cipher_ctx_st* context) const;
    };
    explicit Aes128Decryptor(std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> context);

    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> context_;  // null once done or failed
};

// The IV of a segment whose key has none: its media sequence number as a 16-byte big-endian
// integer (RFC 8216 section 5.2).
QByteArray sequence_number_iv(quint64 sequence);
