#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace station {

// Why something could not be done, told the same way by every part of the station: what went
// wrong (the code), with what (a file's path, a broker's or a database's address, a setting's key)
// and the system's own reason. The text people read is made from it in one place.
struct Failure {
    enum class Code {
        CannotRead,     // a file, or a setting's file, could not be read
        CannotWrite,    // a file could not be written (a full disk, no permission)
        BadValue,       // a setting or an option holds a value that cannot be taken
        Unreachable,    // a broker or a database could not be reached, or refused the login
        ConnectionLost, // the connection to it went away
        Refused,        // it is reached but would not take this (a message, an entry)
    };

    Code code = Code::CannotRead;
    QString subject; // the path, address or key; empty when the context names it
    QString reason;  // the system's words

    // "<subject>: <reason>", or the reason alone.
    QString text() const {
        return subject.isEmpty() ? reason : subject + QStringLiteral(": ") + reason;
    }
};

// What a Result that did not fail gives as its failure: no code's subject, no reason.
inline const Failure& noFailure() {
    static const Failure none;
    return none;
}

// A value, or the failure that kept it from being had.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const T& operator*() const& { return *m_value; }
    const T* operator->() const { return &*m_value; }
    // What failed; a Failure of nothing when it did not.
    const Failure& failure() const { return m_failure ? *m_failure : noFailure(); }

private:
    std::optional<T> m_value;
    std::optional<Failure> m_failure;
};

// Done, or the failure that kept it from being done.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    // What failed; a Failure of nothing when it did not.
    const Failure& failure() const { return m_failure ? *m_failure : noFailure(); }

private:
    std::optional<Failure> m_failure;
};

using Done = Result<void>;

} // namespace station
