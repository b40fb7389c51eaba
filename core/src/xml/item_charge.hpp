// Charging a document budget for a reader's items a block at a time instead of one by one.
#pragma once

#include <algorithm>
#include <cstdint>

#include "storage.hpp"
#include "xml/document_budget.hpp"

namespace morvane::xml {

// Pays a document budget for the items of one kind that a reader appends, each at `item_bytes` as
// before. While the budget has room, a block of items is paid ahead, no more than the rest of the
// text could still hold; near the limit exactly the items asked for are charged, so the refusal is
// the request and the message that charging item by item gives. Paid but unused items stay
// charged: at most one block per kind, and never more than the text could have asked for.
class ItemCharge {
public:
    static constexpr std::uint64_t kBlock = 4096;

    // An item takes at least `item_chars` characters of text.
    ItemCharge(std::uint64_t item_bytes, std::uint64_t item_chars, const char* what)
        : item_bytes_(item_bytes), item_chars_(item_chars), what_(what) {}

    // Takes `count` items from those paid ahead, if there are that many; the common case of
    // take(), for callers that would have to work out its `rest` first.
    bool take_paid(std::uint64_t count) {
        if (count > paid_) return false;
        paid_ -= count;
        return true;
    }

    // Pays for `count` items before they are stored; `rest` is the number of characters of the
    // text from the first of them on.
    void take(DocumentBudget& budget, std::uint64_t count, std::uint64_t rest) {
        if (count <= paid_) {
            paid_ -= count;
            return;
        }
        const std::uint64_t ahead = std::min(kBlock, rest / item_chars_ + 1);
        if (prepay(budget, std::max(count, ahead))) {
            paid_ -= count;
            return;
        }
        budget.charge(count, item_bytes_, what_);
    }

    // Pays ahead for `count` items if the budget has room and the storage guard lets them be
    // allocated; returns whether it did. Never refuses the document.
    bool prepay(DocumentBudget& budget, std::uint64_t count) {
        std::uint64_t bytes = 0;
        if (__builtin_mul_overflow(count, item_bytes_, &bytes) || bytes > budget.limit() - budget.used())
            return false;
        try {
            budget.charge(count, item_bytes_, what_);
        } catch (const StorageRefused&) {
            return false;
        }
        paid_ += count;  // within the limit, so no overflow
        return true;
    }

private:
    std::uint64_t item_bytes_;
    std::uint64_t item_chars_;
    const char* what_;
    std::uint64_t paid_ = 0;
};

}  // namespace morvane::xml
