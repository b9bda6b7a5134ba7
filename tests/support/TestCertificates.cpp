#include "TestCertificates.h"

#include "MosquittoBroker.h"

#include <QFile>
#include <QProcess>

QString TestCertificates::path(const char* name) const {
    return m_directory.filePath(QString::fromLatin1(name));
}

bool TestCertificates::make() {
    return makeCa("ca", "Test CA") && makeCa("other-ca", "Other CA") &&
           makeSigned(
               "server", "localhost",
               QStringLiteral("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")) &&
           makeSigned("client", "tintavo5-test", QStringLiteral("extendedKeyUsage=clientAuth\n"));
}

bool TestCertificates::run(const QStringList& arguments) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (openssl.waitForFinished(MosquittoBroker::timeoutMs()) && openssl.exitCode() == 0)
        return true;
    m_problem = QStringLiteral("openssl %1: %2")
                    .arg(arguments.join(u' '), QString::fromUtf8(openssl.readAll()));
    return false;
}

// Elliptic-curve keys: quick to make.
static QStringList newKey(const QString& keyFile) {
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            keyFile};
}

bool TestCertificates::makeCa(const char* name, const char* commonName) {
    const QString base = path(name);
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-days"),
                           QStringLiteral("2"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=%1").arg(QLatin1String(commonName)),
                           QStringLiteral("-out"), base + ".crt"} +
               newKey(base + ".key"));
}

bool TestCertificates::makeSigned(const char* name, const char* commonName,
                                  const QString& extensions) {
    const QString base = path(name);
    QFile extensionFile(base + ".ext");
    if (!extensionFile.open(QIODevice::WriteOnly) || extensionFile.write(extensions.toUtf8()) < 0)
        return false;
    extensionFile.close();
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=%1").arg(QLatin1String(commonName)),
                           QStringLiteral("-out"), base + ".csr"} +
               newKey(base + ".key")) &&
           run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                base + ".csr", QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                path("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), base + ".ext",
                QStringLiteral("-out"), base + ".crt"});
}
