#include "protection/PasswordDigest.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace protection {

station::PasswordDigest digestPassword(const QString& password, const QByteArray& salt,
                                       int iterations) {
    station::PasswordDigest result;
    result.salt = salt;
    result.iterations = iterations;
    result.digest = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, DigestBytes);
    return result;
}

station::PasswordDigest newPasswordDigest(const QString& password, int iterations) {
    QByteArray salt(SaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return digestPassword(password, salt, iterations);
}

bool passwordMatches(const station::PasswordDigest& stored, const QString& entry) {
    if (stored.digest.size() != DigestBytes)
        return false;
    const station::PasswordDigest candidate = digestPassword(entry, stored.salt, stored.iterations);
    return equalInConstantTime(candidate.digest, stored.digest);
}

bool equalInConstantTime(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace protection
