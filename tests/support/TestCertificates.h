#pragma once

#include <QString>
#include <QTemporaryDir>

// Certificates made with openssl for a test: a CA; a server certificate for the name
// "localhost" (not for the address 127.0.0.1) and a client certificate, both signed by the CA;
// and a second CA that signed neither. Each name below is a path to a PEM file.
class TestCertificates {
public:
    // Makes them all; false (see problem()) when openssl failed.
    bool make();
    QString problem() const { return m_problem; }

    QString caFile() const { return path("ca.crt"); }
    QString otherCaFile() const { return path("other-ca.crt"); }
    QString serverCertFile() const { return path("server.crt"); }
    QString serverKeyFile() const { return path("server.key"); }
    QString clientCertFile() const { return path("client.crt"); }
    QString clientKeyFile() const { return path("client.key"); }

private:
    QString path(const char* name) const;
    bool run(const QStringList& arguments);
    bool makeCa(const char* name, const char* commonName);
    bool makeSigned(const char* name, const char* commonName, const QString& extensions);

    QTemporaryDir m_directory;
    QString m_problem;
};
