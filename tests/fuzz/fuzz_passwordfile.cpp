// Any bytes as the password file. What reads as a password file must write back as one that reads
// the same; the state scrambling must undo itself.

#include "FuzzCheck.h"
#include "protection/PasswordFile.h"

#include <QRandomGenerator>

using namespace protection;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));

    if (const auto content = decodePasswordFile(input)) {
        QRandomGenerator filler(static_cast<quint32>(size));
        const auto again = decodePasswordFile(encodePasswordFile(*content, filler));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->password.salt == content->password.salt);
        FUZZ_CHECK(again->password.digest == content->password.digest);
        FUZZ_CHECK(again->password.iterations == content->password.iterations);
        FUZZ_CHECK(again->state == content->state);
    }

    FUZZ_CHECK(unscrambleState(scrambleState(input)) == input.toByteArray());
    return 0;
}
