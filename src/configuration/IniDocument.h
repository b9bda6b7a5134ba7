#pragma once

#include "station/Failure.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace configuration {

// What a get found.
enum class IniOutcome {
    Found,
    NotFound,   // no such section or key
    Unreadable, // the key is there but its value is not of the asked kind
};

template <typename T> struct IniValue {
    IniOutcome outcome = IniOutcome::NotFound;
    T value{};
    bool found() const { return outcome == IniOutcome::Found; }
};

// An INI-style document: sections in the order they were put or read, each with its keys in
// order. Files are bytes: texts are stored as UTF-8, so every operator text survives a save and a
// load whatever its script; a text that is not valid UTF-8 (a file written by an 8-bit program)
// reads as Latin-1, so its bytes still arrive, one character each.
//
// Written form: "[Section]", then "Key = value" lines, then an empty line, every line ending in
// CR LF. Integers are decimal; texts are escaped and quoted, and an escaped text longer than 80
// characters is written as "Key Line0001", "Key Line0002", ... pieces of 80 characters that the
// reader joins again.
class IniDocument {
public:
    static constexpr int LinePieceLength = 80; // characters of escaped text on one value line
    static constexpr int LineReadLimit = 1024; // bytes of a line that reading looks at

    // Writing. Putting a key that exists in the section replaces its value in place.
    void putInteger(QAnyStringView section, QAnyStringView key, qint32 value);
    void putText(QAnyStringView section, QAnyStringView key, const QString& text);

    // The whole file as written, CR LF line ends, ending with an empty line.
    QByteArray toBytes() const;
    // Replaces the file at `path` with the document, all or nothing: the text goes to a
    // temporary file beside it that takes the target's name in one atomic rename, so the file
    // is either the old one or the new one, never lost or half written.
    station::Done writeToFile(const QString& path) const;

    // Reading.
    static IniDocument parse(QByteArrayView bytes);
    enum class ReadStatus { Read, Missing, Unreadable };
    struct ReadResult;
    // Reads a file in chunks; a missing or unreadable file gives an empty document.
    static ReadResult readFromFile(const QString& path);

    // Look-ups compare names without regard to (ASCII) letter case and ignore surrounding blanks;
    // the first section of a name and, in it, the first key of a name win.
    IniValue<qint32> getInteger(QAnyStringView section, QAnyStringView key) const;
    // The unescaped text, cut to `limit` characters.
    IniValue<QString> getText(QAnyStringView section, QAnyStringView key, int limit) const;

    // The value, or `fallback` when the key is missing or unreadable.
    qint32 integerOr(QAnyStringView section, QAnyStringView key, qint32 fallback) const;
    QString textOr(QAnyStringView section, QAnyStringView key, const QString& fallback,
                   int limit) const;

    int sectionCount() const { return static_cast<int>(m_sections.size()); }
    bool isEmpty() const { return m_sections.empty(); }

private:
    friend class IniParser;

    struct Entry {
        QByteArray key;
        QByteArray value; // as in the file without its quotes; texts stay escaped
        bool quoted = false;
    };
    struct Section {
        QByteArray name;
        std::vector<Entry> entries;
    };

    void put(QAnyStringView section, QAnyStringView key, QByteArray value, bool quoted);
    const Entry* find(QAnyStringView section, QAnyStringView key) const;
    void joinSplitValues();

    std::vector<Section> m_sections;
};

struct IniDocument::ReadResult {
    IniDocument document;
    ReadStatus status = ReadStatus::Missing;
    station::Failure failure; // why an existing file could not be read (Unreadable)
};

// Escaping of text values, byte by byte, and its inverse; exposed for the tests of the format.
QByteArray escapeIniText(const QByteArray& bytes);
QByteArray unescapeIniText(const QByteArray& escaped);
// A signed 32-bit decimal integer with optional sign, blanks allowed before and after.
std::optional<qint32> parseIniInteger(QByteArrayView text);

} // namespace configuration
