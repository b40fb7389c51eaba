// The base of the core's two exceptions, ContractViolation and StorageRefused: a fixed text and
// nothing more. They stay distinct types because the frame reports them differently.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace morvane {

class MessageError : public std::exception {
public:
    explicit MessageError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace morvane
