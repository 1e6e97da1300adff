#pragma once

// One error model for service boundaries: what went wrong as a kind callers
// decide on, and the text people read. Decisions look at the kind, never at
// the text, so a reworded message cannot change what the program does.

#include <QString>

#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

namespace varnhold {

enum class ErrorKind {
    Unknown,
    Network,     // no answer: refused, reset, host not found, timed out
    RateLimited, // the server refuses until its limit resets
    NotFound,    // the server answered that the thing does not exist
    Certificate, // the server's certificate was refused
};

struct Error {
    ErrorKind kind = ErrorKind::Unknown;
    QString message;
};

// An exception that carries its kind from where the failure was detected.
class KindedError : public std::runtime_error {
public:
    explicit KindedError(const QString& message, ErrorKind kind = ErrorKind::Unknown)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
    {
    }
    ErrorKind kind() const { return m_kind; }

private:
    ErrorKind m_kind;
};

// A value or the error that took its place.
template <typename T = void>
class Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    static Result failure(Error error) { return Result(std::move(error)); }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    const Error& error() const { return std::get<1>(m_state); }

private:
    explicit Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}
    std::variant<T, Error> m_state;
};

template <>
class Result<void> {
public:
    Result() = default;
    static Result failure(Error error) { return Result(std::move(error)); }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }

private:
    explicit Result(Error error) : m_failed(true), m_error(std::move(error)) {}
    bool m_failed = false;
    Error m_error;
};

// The text of an error: what() of a std::exception, "unknown error" for
// anything else, empty when nothing failed.
QString errorText(const std::exception_ptr& error);
QString errorText(const std::exception& error);

// The kind a KindedError carries; Unknown for any other error or none.
ErrorKind errorKind(const std::exception_ptr& error);

// What the player reads when a service gave no answer: that `service` could
// not be reached, and what to do about it.
QString unreachableText(const QString& service);

} // namespace varnhold
