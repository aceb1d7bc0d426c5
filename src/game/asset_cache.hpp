// The asset objects of the game cache looked up against one asset index: which objects are
// missing, and where each one's file goes. Objects are named by their digest and only ever
// appear whole, so an object is present when anything stands at its name (a link to nothing
// included); its bytes are never read.
//
// A cache keeps thousands of objects in two-character prefix folders. Each folder is read once,
// most of them on a thread of their own from the moment the cache is made, while the manifest,
// the description and the index are fetched; an object's presence is then a look-up among the
// names found rather than a call to the file system. A prefix folder that is missing is made; one
// that cannot be read as a folder is made (failing as that fails), its objects then looked up one
// by one.
//
// Failure texts: "mkdir asset objects: <reason>" for the objects folder; for an object,
// "asset <name> has no usable hash \"<hash>\"", "refused asset hash \"<hash or its prefix>\":
// <why>" (the cache's relative-path rule) and "mkdir asset: <reason>" for its prefix folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "game/asset_objects.hpp"

namespace tarnwick::game {

class AssetCache {
public:
    struct Folder;  // one prefix folder as read; the cache's own

    // One object of the index as looked up; kept small, since there is one per object.
    struct Object {
        const AssetObjectEntry* entry;  // in the index, which the cache keeps
        const Folder* folder;
        bool plain_hash = false;  // letters and digits only: the hash is the file's name as it stands
        bool fetch = false;       // missing, and not already to be fetched for an earlier name

        std::string_view name() const { return entry->name; }
        std::string_view hash() const { return entry->hash; }
    };

    // Starts reading the prefix folders already in `objects_dir` (read when they are first
    // needed instead, should no thread start). Nothing is made or reported yet.
    explicit AssetCache(std::filesystem::path objects_dir);
    ~AssetCache();
    AssetCache(const AssetCache&) = delete;
    AssetCache& operator=(const AssetCache&) = delete;

    // Makes the objects folder (the failure is the result), then looks up the objects of `index`,
    // which it keeps, in index order. It stops at the first object that cannot be looked up, whose
    // failure is then `object_failure()`; `objects()` holds those before it. Of several names
    // sharing one missing object, the first in the index is marked to fetch. Called once.
    Result<void> look_up(AssetObjects index);

    // The objects in the index, looked up or not.
    std::uint64_t object_count() const;
    const std::vector<Object>& objects() const;
    // Empty when every object was looked up.
    const std::string& object_failure() const;
    // Where the object's file goes.
    std::filesystem::path file(const Object& object) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnwick::game
