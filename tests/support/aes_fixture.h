#pragma once

#include <QByteArray>

// plain encrypted with AES-128-CBC and PKCS#7 padding, as an HLS packager writes a segment;
// key and iv are 16 bytes each. Empty only when OpenSSL fails, which no caller expects.
QByteArray aes128_cbc_encrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv);
