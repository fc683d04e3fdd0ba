#pragma once

#include <QString>
#include <QTemporaryDir>

#include "portal_sim/portal_sim.h"

// A certificate authority of the test's own and a certificate for 127.0.0.1 that it signed,
// made with the openssl command in a temporary folder, so that tests speak https with
// certificate checks on.
class TestCertificates {
public:
    // Empty error() when everything was made.
    TestCertificates();

    QString error() const { return error_; }
    QString ca_file() const { return dir_.filePath("ca.pem"); }
    portal_sim::TlsFiles server_files() const;

private:
    bool openssl(const QStringList& arguments);

    QTemporaryDir dir_;
    QString error_;
};
