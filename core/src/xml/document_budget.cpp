#include "xml/document_budget.hpp"

#include <algorithm>
#include <string>

#include "storage.hpp"

#ifndef MORVANE_DOCUMENT_BUDGET_FLOOR
#define MORVANE_DOCUMENT_BUDGET_FLOOR (std::uint64_t(64) << 20)
#endif

namespace morvane::xml {

namespace {

constexpr std::uint64_t kBytesPerTextByte = 1024;

// The parser's stack, attribute lists, namespace bindings and value buffers, and the readers'
// scratch lists of numbers, all grow with the text they come from; they are charged up front.
constexpr std::uint64_t kParserPerTextByte = 128;
constexpr std::uint64_t kParserBase = std::uint64_t(64) << 10;

}  // namespace

std::uint64_t DocumentBudget::limit_for(std::uint64_t document_bytes) {
    return std::max<std::uint64_t>(MORVANE_DOCUMENT_BUDGET_FLOOR,
                                   saturating_mul(kBytesPerTextByte, document_bytes));
}

DocumentBudget::DocumentBudget(std::uint64_t document_bytes)
    : document_bytes_(document_bytes), limit_(limit_for(document_bytes)) {
    used_ = std::min(limit_, kParserBase + saturating_mul(kParserPerTextByte, document_bytes));
}

void DocumentBudget::charge(std::uint64_t count, std::uint64_t element_size, const char* what) {
    std::uint64_t bytes, total;
    if (__builtin_mul_overflow(count, element_size, &bytes) || __builtin_add_overflow(used_, bytes, &total) ||
        total > limit_)
        refuse(count, element_size, what);
    // A document of many megabytes has room for requests the system may not be able to give.
    guard_total(bytes, what);
    used_ = total;
}

void DocumentBudget::refuse(std::uint64_t count, std::uint64_t element_size, const char* what) const {
    throw StorageRefused(std::string("cannot allocate ") + what + ": " + std::to_string(count) + " x " +
                         std::to_string(element_size) + " bytes asked for by a document of " +
                         std::to_string(document_bytes_) + " bytes, over the " + std::to_string(limit_) +
                         " bytes its reading may use (" + std::to_string(used_) + " already in use)");
}

}  // namespace morvane::xml
