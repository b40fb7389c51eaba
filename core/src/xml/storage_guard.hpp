// The guard for storage that a document asks for (counts and dimensions read from its text).
#pragma once

#include <cstdint>
#include <string>

#include "storage.hpp"

namespace morvane::xml {

// guard_bytes, and in fuzzing builds a lower ceiling: there a request that the machine could
// serve but the fuzzer's memory limit could not is refused the same way.
inline std::uint64_t guard_document_bytes(std::uint64_t count, std::uint64_t element_size, const char* what) {
    const std::uint64_t bytes = guard_bytes(count, element_size, what);
#ifdef MORVANE_FUZZ_STORAGE_LIMIT
    if (bytes > std::uint64_t(MORVANE_FUZZ_STORAGE_LIMIT))
        throw StorageRefused(std::string("cannot allocate ") + what + ": over the fuzzing limit");
#endif
    return bytes;
}

}  // namespace morvane::xml
