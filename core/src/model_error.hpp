// The one error value of the model and document layer, and the small result type that carries it
// (or, for other readers of outside bytes, their own error value).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace morvane {

class ModelError {
public:
    enum class Kind { XmlParse, Io, MissingAttribute, InvalidFormat, DimensionMismatch, EntryNotFound };

    static ModelError xml_parse(std::string message) { return {Kind::XmlParse, std::move(message)}; }
    static ModelError io(std::string message) { return {Kind::Io, std::move(message)}; }
    static ModelError missing_attribute(const char* what) { return {Kind::MissingAttribute, what}; }
    static ModelError invalid_format(const char* what) { return {Kind::InvalidFormat, what}; }
    static ModelError dimension_mismatch(const char* what) { return {Kind::DimensionMismatch, what}; }
    static ModelError entry_not_found(std::string name) { return {Kind::EntryNotFound, std::move(name)}; }

    Kind kind() const { return kind_; }
    // The kind's prefix followed by the payload, as the Python exception shows it.
    std::string display() const;

    // Where and why, in words a user can act on (for a document: the element or attribute at
    // fault and its line and column), or empty. Never part of the display text.
    const std::string& note() const { return note_; }
    ModelError&& with_note(std::string note) && {
        note_ = std::move(note);
        return std::move(*this);
    }

private:
    ModelError(Kind kind, std::string owned) : kind_(kind), payload_(std::move(owned)) {}
    ModelError(Kind kind, const char* constant) : kind_(kind), payload_(constant) {}

    Kind kind_;
    // Constant payloads are kept as the pointer; only parse, I/O and entry names own text.
    std::variant<const char*, std::string> payload_;
    std::string note_;
};

// Nodiscard: a failure dropped unread would pass a bad document as good.
template <class T, class E = ModelError>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    T&& take() { return std::get<0>(std::move(v_)); }
    E& error() { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

// The outcome of a step that yields nothing but may fail: `return {};` on success.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    E& error() { return *error_; }

private:
    std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace morvane

// Propagates the error of an expression returning Result<...> out of a function returning Result.
#define MORVANE_TRY(var, expr)                                 \
    auto var##_result = (expr);                                \
    if (!var##_result) return std::move(var##_result.error()); \
    auto var = var##_result.take()

// The same for an expression returning Status, whose success holds no value.
#define MORVANE_TRY_STATUS(expr)                                         \
    do {                                                                 \
        auto morvane_status_ = (expr);                                   \
        if (!morvane_status_) return std::move(morvane_status_.error()); \
    } while (0)
