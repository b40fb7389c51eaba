// The bonds of a UNITCELL entry that wait for their sites: an EDGE may come before the VERTEX
// elements it refers to, and from the first such EDGE on, the bonds wait, in order, until the
// sites are complete. They are kept in blocks that never move: each block is charged to the
// document budget once, as it is made, and released as soon as the cell has taken its bonds, so
// that the waiting bonds and the cell's own never coexist whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "storage.hpp"
#include "xml/document_budget.hpp"

namespace morvane::xml {

class WaitingBonds {
public:
    explicit WaitingBonds(std::uint64_t dimension) : d_(dimension) {}

    std::uint64_t size() const { return count_; }

    // Appends a bond of `d` offset components (source and target counted from 0).
    void add(DocumentBudget& budget, std::uint64_t source, std::uint64_t target, std::int32_t type,
             std::span<const std::int64_t> offset) {
        if (blocks_.empty() || blocks_.back().types.size() == blocks_.back().types.capacity()) grow(budget);
        Block& b = blocks_.back();
        b.ends.push_back(source);
        b.ends.push_back(target);
        b.types.push_back(type);
        b.offsets.insert(b.offsets.end(), offset.begin(), offset.end());
        ++count_;
    }

    // Calls f(index, source, target, offset, type) for every bond in order, releasing each block
    // once its bonds are handed on.
    template <class F>
    void drain(F&& f) {
        std::uint64_t index = 0;
        for (Block& b : blocks_) {
            for (std::uint64_t i = 0; i < b.types.size(); ++i, ++index) {
                f(index, b.ends[2 * i], b.ends[2 * i + 1],
                  std::span<const std::int64_t>(b.offsets.data() + i * d_, d_), b.types[i]);
            }
            b = Block{};
        }
        blocks_.clear();
        count_ = 0;
    }

private:
    struct Block {
        BigVector<std::uint64_t> ends;  // source, target
        BigVector<std::int32_t> types;
        BigVector<std::int64_t> offsets;
    };

    static constexpr std::uint64_t kBlockBytes = std::uint64_t(1) << 20;

    // A new block of about kBlockBytes, or of one bond when the budget has no room for more, so
    // that a refusal comes at the bond that does not fit.
    void grow(DocumentBudget& budget) {
        const std::uint64_t item =
            checked_add(checked_mul(d_, sizeof(std::int64_t), "unit cell bonds"),
                        2 * sizeof(std::uint64_t) + sizeof(std::int32_t), "unit cell bonds");
        std::uint64_t count = std::max<std::uint64_t>(1, kBlockBytes / item);
        if (count > 1 && count * item > budget.limit() - budget.used()) count = 1;
        budget.charge(count, item, "unit cell bonds");
        budget.charge(1, DocumentBudget::kGrowth * sizeof(Block), "unit cell bonds");
        Block b;
        b.ends.reserve(2 * count);
        b.types.reserve(count);
        b.offsets.reserve(count * d_);  // within the charge just made
        blocks_.push_back(std::move(b));
    }

    std::uint64_t d_;
    std::uint64_t count_ = 0;
    std::vector<Block> blocks_;
};

}  // namespace morvane::xml
