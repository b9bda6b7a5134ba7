#pragma once

#include "station/StationState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

class QRandomGenerator;

namespace protection {

// The password file of the program directory. Despite its name a plain text file of lines:
//   1. FirstFillerLines filler lines
//   2. the password record: "pbkdf2-sha256$<iterations>$<salt, base64>$<digest, base64>"
//   3. SecondFillerLines filler lines
//   4. the scrambled protection state, "ON" or "OFF"
//   5. the password record once more
//   6. ThirdFillerLines filler lines
// Every line ends with "\n". A filler line holds 0 to MaxFillerLength printable characters other
// than the blank.
constexpr auto PasswordFileName = "pwprt.zip";
constexpr int FirstFillerLines = 7;
constexpr int SecondFillerLines = 4;
constexpr int ThirdFillerLines = 5;
constexpr int MaxFillerLength = 19; // shorter than the longest password
// Larger files are none of ours; they are not read whole.
constexpr qint64 MaxPasswordFileBytes = 16 * 1024;

struct PasswordFileContent {
    station::PasswordDigest password;
    station::ProtectionState state = station::ProtectionState::Off;
};

// The file's bytes; `filler` draws the filler lines.
QByteArray encodePasswordFile(const PasswordFileContent& content, QRandomGenerator& filler);
// The content of a file, or nothing when it is truncated, garbled or not a password file. A state
// line that reads anything but "OFF" means protection is on.
std::optional<PasswordFileContent> decodePasswordFile(QByteArrayView bytes);

// The state line: each character raised by StateScrambleBase + i * StateScrambleStep.
constexpr int StateScrambleBase = 17;
constexpr int StateScrambleStep = 5;
QByteArray scrambleState(QByteArrayView text);
QByteArray unscrambleState(QByteArrayView line);

} // namespace protection
