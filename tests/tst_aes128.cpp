/*
 * Tests a streaming AES-128-CBC decryptor with ciphertext made by a test-side encryptor. A
 * published vector first ties that encryptor to the standard, and the other tests then build on
 * it. The decrypt helper runs the whole sequence of create, update and finish and gives nothing if
 * a step fails, which suits the refusal tests. Tests about output during feeding, use after finish
 * or moving drive a decryptor themselves. The key and IV constants are the state they share.
 */
#include <QtTest>
#include <algorithm>

#include "hls/aes128_decryptor.h"
#include "support/aes_fixture.h"

namespace {

const QByteArray kKey = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// The bytes are computed, not random, so a failure repeats exactly: they begin 7, 138, 18. The
// pattern repeats after 251 bytes, which is no multiple of 16, so neighbouring cipher blocks get
// different plaintext.
QByteArray sample_plaintext(int size) {
    QByteArray plain(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) plain[i] = char((i * 131 + 7) % 251);
    return plain;
}

// Feeds cipher in chunks of chunk_size (0: all at once) and finishes; nothing when any step
// fails.
std::optional<QByteArray> decrypt(const QByteArray& cipher, int chunk_size, const QByteArray& key,
                                  const QByteArray& iv) {
    std::optional<Aes128Decryptor> decryptor = Aes128Decryptor::create(key, iv);
    if (!decryptor) return std::nullopt;
    const int step = chunk_size > 0 ? chunk_size : std::max(cipher.size(), 1);
    QByteArray plain;
    // An empty ciphertext skips the loop, leaving finish to decide. The last chunk may be shorter
    // than step, because mid stops at the end of the data.
    for (int at = 0; at < cipher.size(); at += step) {
        const QByteArray chunk = cipher.mid(at, step);
        const std::optional<QByteArray> part = decryptor->update(chunk.constData(), chunk.size());
        if (!part) return std::nullopt;
        plain += *part;
    }
    const std::optional<QByteArray> rest = decryptor->finish();
    // Plaintext already collected is dropped when finish fails, so bad padding looks like any
    // other failure to the caller.
    if (!rest) return std::nullopt;
    return plain + *rest;
}

}  // namespace

// A slot ending in _data fills the table for the slot named without that ending, which then runs
// once per row.
class TestAes128 : public QObject {
    Q_OBJECT

private slots:
    void fixture_matches_the_published_vector();
    void decrypts_in_chunks_data();
    void decrypts_in_chunks();
    void refuses_damaged_ciphertext_data();
    void refuses_damaged_ciphertext();
    void refuses_wrong_key_or_iv_sizes_data();
    void refuses_wrong_key_or_iv_sizes();
    void gives_nothing_once_finished();
    void a_moved_decryptor_goes_on();
    void iv_from_sequence_number_data();
    void iv_from_sequence_number();
};

void TestAes128::fixture_matches_the_published_vector() {
    // NIST SP 800-38A, F.2.1 (CBC-AES128): the fixture is AES-128-CBC, not merely the inverse of
    // the decryptor.
    const QByteArray plain =
        QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const QByteArray cipher = aes128_cbc_encrypt(plain, kKey, kIv);
    QCOMPARE(cipher.size(), 48);  // a whole block of padding follows
    // The published ciphertext has no padding block, so the comparison covers just the first 32 of
    // the 48 bytes.
    QCOMPARE(cipher.left(32).toHex(),
             QByteArray("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"));
    QCOMPARE(decrypt(cipher, 0, kKey, kIv), std::optional<QByteArray>(plain));
}

void TestAes128::decrypts_in_chunks_data() {
    QTest::addColumn<int>("plain_size");
    QTest::addColumn<int>("chunk_size");  // 0: the whole ciphertext at once

    // The sizes surround the 16-byte block boundary, and 10000 bytes make even the 4096-byte
    // chunks take several updates. Six sizes by five chunkings give 30 rows.
    const int plain_sizes[] = {0, 1, 15, 16, 17, 10000};
    const int chunk_sizes[] = {1, 7, 16, 4096, 0};
    for (const int plain_size : plain_sizes) {
        for (const int chunk_size : chunk_sizes) {
            QTest::addRow("%d bytes in chunks of %d", plain_size, chunk_size)
                << plain_size << chunk_size;
        }
    }
}

void TestAes128::decrypts_in_chunks() {
    QFETCH(int, plain_size);
    QFETCH(int, chunk_size);

    const QByteArray plain = sample_plaintext(plain_size);
    const QByteArray cipher = aes128_cbc_encrypt(plain, kKey, kIv);
    // Padding adds between 1 and 16 bytes: 15 bytes grow to 16, while 16 grow to 32 and 0 to 16.
    // The ciphertext is therefore not empty, which also keeps step above zero below.
    QCOMPARE(cipher.size(), (plain_size / 16 + 1) * 16);

    std::optional<Aes128Decryptor> decryptor = Aes128Decryptor::create(kKey, kIv);
    QVERIFY(decryptor.has_value());
    const int step = chunk_size > 0 ? chunk_size : cipher.size();
    QByteArray got;
    for (int fed = 0; fed < cipher.size();) {
        const QByteArray chunk = cipher.mid(fed, step);
        const std::optional<QByteArray> part = decryptor->update(chunk.constData(), chunk.size());
        QVERIFY(part.has_value());
        got += *part;
        // Advancing by the chunk's real size lets the loop end exactly at the ciphertext's end.
        // For 17 plaintext bytes in chunks of 7, fed runs 7, 14, 21, 28, 32 and the expected
        // output is 0, 0, 16, 16, 16 bytes. At exactly 16 bytes fed, nothing may be out yet.
        fed += chunk.size();
        // Plaintext comes out as the ciphertext goes in: every block but the last one seen,
        // which may carry the padding.
        QCOMPARE(got, plain.left((fed - 1) / 16 * 16));
    }
    const std::optional<QByteArray> rest = decryptor->finish();
    QVERIFY(rest.has_value());
    QCOMPARE(got + *rest, plain);
}

void TestAes128::refuses_damaged_ciphertext_data() {
    QTest::addColumn<QByteArray>("cipher");

    // 20 bytes of plaintext end in 12 bytes of padding, each 0x0c. A byte flipped in the
    // second-to-last cipher block flips the same byte of the last plaintext block (CBC).
    const QByteArray cipher = aes128_cbc_encrypt(sample_plaintext(20), kKey, kIv);
    // The ciphertext is 32 bytes, so from_end 1 names index 15, the end of the first block, and
    // changes index 31 of the plaintext. The first plaintext block turns to garbage as well, but
    // it carries no padding.
    const auto flipped = [&cipher](int from_end, char mask) {
        QByteArray damaged = cipher;
        damaged[damaged.size() - 16 - from_end] =
            char(damaged[damaged.size() - 16 - from_end] ^ mask);
        return damaged;
    };
    // XOR with the value already there gives zero: 0x0c ^ 0x0c = 0.
    QTest::newRow("padding length 0") << flipped(1, 0x0c);
    // The mask turns the final 0x0c into 0x11, which is 17, one more than a block holds.
    QTest::newRow("padding longer than a block") << flipped(1, 0x0c ^ 0x11);
    // The byte before the last becomes 0x0d while the last still says 12.
    QTest::newRow("padding bytes disagree") << flipped(2, 0x01);
    // The last byte now claims 13 bytes of padding, but the twelve before it are eleven of 0x0c
    // and one of plaintext.
    QTest::newRow("padding claims more than it has") << flipped(1, 0x0c ^ 0x0d);
    // This row and the next three have lengths of 31, 33, 8 and 0 bytes, none of them a positive
    // multiple of 16.
    QTest::newRow("last byte cut off") << cipher.left(cipher.size() - 1);
    QTest::newRow("one byte too many") << cipher + QByteArray(1, 'x');
    QTest::newRow("half a block") << cipher.left(8);
    QTest::newRow("empty") << QByteArray();
}

void TestAes128::refuses_damaged_ciphertext() {
    QFETCH(QByteArray, cipher);

    // The refusal must not depend on how the data was cut, so the same damage is fed bytewise,
    // unaligned and whole.
    for (const int chunk_size : {1, 7, 0}) {
        QVERIFY2(!decrypt(cipher, chunk_size, kKey, kIv).has_value(),
                 qPrintable(QStringLiteral("in chunks of %1").arg(chunk_size)));
    }
}

void TestAes128::refuses_wrong_key_or_iv_sizes_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");

    QTest::newRow("key of 15 bytes") << kKey.left(15) << kIv;
    QTest::newRow("key of 17 bytes") << kKey + 'x' << kIv;
    QTest::newRow("empty key") << QByteArray() << kIv;
    // 32 bytes is a valid AES key size, but for AES-256, so it must be refused here.
    QTest::newRow("key of 32 bytes") << kKey + kKey << kIv;
    QTest::newRow("IV of 15 bytes") << kKey << kIv.left(15);
    QTest::newRow("empty IV") << kKey << QByteArray();
}

void TestAes128::refuses_wrong_key_or_iv_sizes() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    // The sizes are checked on creation, before there is any data to decrypt.
    QVERIFY(!Aes128Decryptor::create(key, iv).has_value());
}

void TestAes128::gives_nothing_once_finished() {
    const QByteArray cipher = aes128_cbc_encrypt(sample_plaintext(40), kKey, kIv);
    std::optional<Aes128Decryptor> decryptor = Aes128Decryptor::create(kKey, kIv);
    QVERIFY(decryptor.has_value());
    QVERIFY(decryptor->update(cipher.constData(), cipher.size()).has_value());
    QVERIFY(decryptor->finish().has_value());
    // The same 48 bytes were accepted a moment ago, so the refusal comes from the finished state
    // and not from the input.
    QVERIFY(!decryptor->update(cipher.constData(), cipher.size()).has_value());
    QVERIFY(!decryptor->finish().has_value());

    // Likewise after a failure.
    std::optional<Aes128Decryptor> failing = Aes128Decryptor::create(kKey, kIv);
    QVERIFY(failing.has_value());
    // Five bytes are a legal partial feed; the failure appears at finish, where the block is still
    // incomplete. The whole block offered afterwards must be refused too.
    QVERIFY(failing->update(cipher.constData(), 5).has_value());
    QVERIFY(!failing->finish().has_value());
    QVERIFY(!failing->update(cipher.constData(), 16).has_value());
}

void TestAes128::a_moved_decryptor_goes_on() {
    const QByteArray plain = sample_plaintext(40);
    const QByteArray cipher = aes128_cbc_encrypt(plain, kKey, kIv);
    std::optional<Aes128Decryptor> first = Aes128Decryptor::create(kKey, kIv);
    QVERIFY(first.has_value());
    // Splitting at 20 leaves one full block and 4 bytes of the next inside the decryptor, so the
    // move has to carry both the buffered bytes and the chaining state.
    const std::optional<QByteArray> head = first->update(cipher.constData(), 20);
    QVERIFY(head.has_value());

    Aes128Decryptor second = std::move(*first);
    const std::optional<QByteArray> tail =
        second.update(cipher.constData() + 20, cipher.size() - 20);
    const std::optional<QByteArray> rest = second.finish();
    QVERIFY(tail.has_value() && rest.has_value());
    QCOMPARE(*head + *tail + *rest, plain);
}

// The expected IV is the sequence number in big-endian order in the last 8 bytes, with 8 zero
// bytes before it: 256 ends in 0100. The column holds hex digits as text, so the test compares it
// with toHex().
void TestAes128::iv_from_sequence_number_data() {
    QTest::addColumn<quint64>("sequence");
    QTest::addColumn<QByteArray>("iv");

    QTest::newRow("0") << quint64(0) << QByteArray("00000000000000000000000000000000");
    QTest::newRow("1") << quint64(1) << QByteArray("00000000000000000000000000000001");
    QTest::newRow("256") << quint64(256) << QByteArray("00000000000000000000000000000100");
    QTest::newRow("large") << quint64(0x0102030405060708ULL)
                           << QByteArray("00000000000000000102030405060708");
    QTest::newRow("largest") << quint64(0xFFFFFFFFFFFFFFFFULL)
                             << QByteArray("0000000000000000ffffffffffffffff");
}

void TestAes128::iv_from_sequence_number() {
    QFETCH(quint64, sequence);
    QFETCH(QByteArray, iv);

    const QByteArray got = sequence_number_iv(sequence);
    QCOMPARE(got.toHex(), iv);
    // A segment encrypted under that IV decrypts with it.
    const QByteArray plain = sample_plaintext(100);
    QCOMPARE(decrypt(aes128_cbc_encrypt(plain, kKey, got), 7, kKey, got),
             std::optional<QByteArray>(plain));
}

// These tests need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestAes128)
#include "tst_aes128.moc"
