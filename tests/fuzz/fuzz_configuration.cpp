// Any bytes as a configuration file: the INI reader, every key the station reads, and gets of
// arbitrary names and limits. What is read must survive a save and a second load unchanged.

#include "FuzzCheck.h"
#include "configuration/ConfigurationData.h"
#include "configuration/IniDocument.h"

#include <QString>
#include <fuzzer/FuzzedDataProvider.h>

using namespace configuration;

namespace {

QString nameFrom(FuzzedDataProvider& data) {
    return QString::fromUtf8(data.ConsumeRandomLengthString(48));
}

void checkGets(const IniDocument& document, FuzzedDataProvider& data) {
    for (int i = 0; i < 16 && data.remaining_bytes() > 0; ++i) {
        const QString section = nameFrom(data);
        const QString key = nameFrom(data);
        const int limit = data.ConsumeIntegralInRange(0, 300);
        const auto text = document.getText(section, key, limit);
        const auto integer = document.getInteger(section, key);
        FUZZ_CHECK(text.value.size() <= limit);
        // Both gets find the same entry or none.
        FUZZ_CHECK(text.found() == (integer.outcome != IniOutcome::NotFound));
        if (integer.found())
            FUZZ_CHECK(document.integerOr(section, key, 7) == integer.value);
        if (!text.found())
            FUZZ_CHECK(document.textOr(section, key, QStringLiteral("x"), limit) == "x");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const IniDocument document = IniDocument::parse(input);

    const Configuration loaded = fromDocument(document);
    const QByteArray saved = toDocument(loaded).toBytes();
    const Configuration reloaded = fromDocument(IniDocument::parse(saved));
    FUZZ_CHECK(reloaded == loaded);

    FuzzedDataProvider data(bytes, size);
    checkGets(document, data);
    return 0;
}
