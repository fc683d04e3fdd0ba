#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

namespace net {

// A SHA-256 digest taken piece by piece, as a body arrives or a file is read.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, qint64 size);
    // The digest of what was added, as 64 lowercase hex digits; ends the digest.
    QByteArray hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace net
