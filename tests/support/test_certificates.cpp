#include "support/test_certificates.h"

#include <QProcess>

#include "support/files.h"

TestCertificates::TestCertificates() {
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!write_file(dir_.filePath("server.ext"), "subjectAltName=IP:127.0.0.1\n")) {
        error_ = "cannot write the certificate extensions";
        return;
    }
    openssl(
        QStringList{"req", "-x509"} + key +
        QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test CA"}) &&
        openssl(
            QStringList{"req"} + key +
            QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}) &&
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

portal_sim::TlsFiles TestCertificates::server_files() const {
    return {dir_.filePath("server.pem").toStdString(), dir_.filePath("server.key").toStdString()};
}

bool TestCertificates::openssl(const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.start("openssl", arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error_ = "openssl " + arguments.first() + ": " + process.errorString() + " " +
                 QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}
