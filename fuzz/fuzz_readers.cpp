// libFuzzer harness over the three entry readers: the first byte picks the reader, the rest is
// the document; the entry name is always "x". Model refusals (ContractViolation) and refused
// storage (StorageRefused) are orderly outcomes; anything else that escapes is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contract.hpp"
#include "storage.hpp"
#include "xml/entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        switch (data[0] % 3) {
            case 0: (void)morvane::xml::read_basis_entry(text, "x"); break;
            case 1: (void)morvane::xml::read_unitcell_entry(text, "x"); break;
            default: (void)morvane::xml::read_graph_entry(text, "x"); break;
        }
    } catch (const morvane::ContractViolation&) {
    } catch (const morvane::StorageRefused&) {
    }
    return 0;
}
