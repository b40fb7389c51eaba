#include "contract.hpp"

#include <cstdio>

namespace morvane {

void contract_failed(const std::string& message, const char* file, int line) {
    // The report is the only thing the core ever prints; it is not part of any exception.
    std::fprintf(stderr, "morvane-core: assertion failed: %s (%s:%d)\n", message.c_str(), file, line);
    std::fflush(stderr);
    throw ContractViolation(message);
}

}  // namespace morvane
