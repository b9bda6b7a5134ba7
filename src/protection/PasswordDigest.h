#pragma once

#include "station/StationState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace protection {

// Digest parameters of a new password. The count is kept with every digest, so a later raise
// still reads older files.
constexpr int SaltBytes = 16;
constexpr int DigestBytes = 32;
constexpr int NewDigestIterations = 100000;
// The counts a digest may carry: fewer is no protection, more would stall every entry.
constexpr int MinDigestIterations = 1000;
constexpr int MaxDigestIterations = 1000000;

// PBKDF2-HMAC-SHA256 of the password's UTF-8 text with this salt and iteration count.
station::PasswordDigest digestPassword(const QString& password, const QByteArray& salt,
                                       int iterations);
// The digest of a password with a fresh random salt from the system's generator.
station::PasswordDigest newPasswordDigest(const QString& password,
                                          int iterations = NewDigestIterations);

// True when the entry is the password behind the digest. The comparison of the digests takes the
// same time wherever they differ.
bool passwordMatches(const station::PasswordDigest& stored, const QString& entry);

// Byte comparison whose time depends on the lengths only.
bool equalInConstantTime(QByteArrayView a, QByteArrayView b);

} // namespace protection
