// Internal assertions of the model. A failed check writes one line to stderr and throws
// ContractViolation; the calling frame decides whether that is contained or an internal failure.
#pragma once

#include <string>
#include <utility>

#include "message_error.hpp"

namespace morvane {

// what() is the failed check's own text, such as "site index out of range".
class ContractViolation : public MessageError {
public:
    using MessageError::MessageError;
    // What the caller knows of the cause (for a document: the element at fault), or empty. Set by
    // a caller that catches the violation on its way out and throws it on.
    const std::string& note() const { return note_; }
    void set_note(std::string note) { note_ = std::move(note); }

private:
    std::string note_;
};

[[noreturn]] void contract_failed(const std::string& message, const char* file, int line);

}  // namespace morvane

#define MORVANE_EXPECT(cond, message)                                           \
    do {                                                                        \
        if (!(cond)) ::morvane::contract_failed((message), __FILE__, __LINE__); \
    } while (0)
