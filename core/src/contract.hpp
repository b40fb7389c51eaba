// Internal assertions of the model. A failed check writes one line to stderr and throws
// ContractViolation; the calling frame decides whether that is contained or an internal failure.
#pragma once

#include <exception>
#include <string>

namespace morvane {

class ContractViolation : public std::exception {
public:
    explicit ContractViolation(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

[[noreturn]] void contract_failed(const std::string& message, const char* file, int line);

}  // namespace morvane

#define MORVANE_EXPECT(cond, message)                                        \
    do {                                                                     \
        if (!(cond)) ::morvane::contract_failed((message), __FILE__, __LINE__); \
    } while (0)
