#pragma once

// What an operation does, or would do, to the target's init.py.
namespace twk {

enum class InitChange {
    created,
    block_added,
    block_replaced,
    block_removed,
    legacy_block_removed,
    unchanged,
    absent,
    restored,
    removed,
};

}  // namespace twk
