// The objects of an asset index as the installation walks them: by name in byte order, a
// repeated name keeping its later object, exactly as the index record reads them. An index holds
// thousands of objects, so they are kept as views into one block instead of three allocations
// each (a map node, a name and a hash).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tarnwick::game {

struct AssetObjectEntry {
    std::string_view name;
    std::string_view hash;
    std::uint64_t size = 0;
};

class AssetObjects {
public:
    const std::vector<AssetObjectEntry>& entries() const { return entries_; }

private:
    friend Result<AssetObjects> read_asset_objects(std::string text);
    // The bytes the views point into, in a block of its own so that moving this keeps them.
    std::unique_ptr<const std::string> bytes_;
    std::vector<AssetObjectEntry> entries_;
};

// Reads an asset index's text. An index of the usual plain shape (names and hashes without
// escapes, integer sizes, the two flags) is read in place; anything else is read by the index
// record (AssetIndex), whose message is the error: the result is the same either way.
Result<AssetObjects> read_asset_objects(std::string text);

}  // namespace tarnwick::game
