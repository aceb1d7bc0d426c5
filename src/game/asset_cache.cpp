#include "game/asset_cache.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/folders.hpp"
#include "game/cache_paths.hpp"
#include "platform/files.hpp"

namespace tarnwick::game {
namespace {

namespace fs = std::filesystem;

// Threads that read object folders at once, each given at least this many folders.
constexpr std::size_t kFolderReaders = 4;
constexpr std::size_t kFoldersPerReader = 16;

// The names found in one object folder, sorted, kept in one block: a folder holds thousands of
// names across a cache, and an allocation each would cost more than the reading.
class FolderNames {
public:
    void add(std::string_view name) {
        spans_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(name.size())});
        bytes_.append(name);
    }
    void sort() {
        std::sort(spans_.begin(), spans_.end(), [this](Span a, Span b) { return text(a) < text(b); });
    }
    bool contains(std::string_view name) const {
        const auto found = std::lower_bound(spans_.begin(), spans_.end(), name,
                                            [this](Span span, std::string_view wanted) { return text(span) < wanted; });
        return found != spans_.end() && text(*found) == name;
    }

private:
    struct Span {
        std::uint32_t start, length;
    };
    std::string_view text(Span span) const { return std::string_view(bytes_).substr(span.start, span.length); }
    std::string bytes_;
    std::vector<Span> spans_;
};

// Letters and digits numbered 0..61, so that a plain two-character prefix finds its folder
// without comparing texts.
constexpr std::size_t kPlainPrefixSlots = 62 * 62;
constexpr std::size_t alphanumeric_number(char c) {
    if (c <= '9') return static_cast<std::size_t>(c - '0');
    if (c <= 'Z') return static_cast<std::size_t>(c - 'A') + 10;
    return static_cast<std::size_t>(c - 'a') + 36;
}
std::size_t plain_prefix_slot(std::string_view prefix) {
    return alphanumeric_number(prefix[0]) * 62 + alphanumeric_number(prefix[1]);
}

bool is_plain_hash(std::string_view hash) {
    return std::all_of(hash.begin(), hash.end(), [](char c) { return is_ascii_alphanumeric(c); });
}

// What one read of an object folder found.
using FolderListing = std::expected<FolderNames, platform::FolderListingError>;
using FolderListings = std::map<std::string, FolderListing, std::less<>>;

FolderListing read_object_folder(const fs::path& folder) {
    FolderNames names;
    auto read = platform::visit_folder_entry_names(folder, [&names](std::string_view name) { names.add(name); });
    if (!read) return std::unexpected(std::move(read.error()));
    names.sort();
    return names;
}

// Reads every prefix folder already in the objects folder, several folders at once: the reads
// wait on the file system, not on each other. Nothing is created or reported here; a prefix
// whose folder was not read is read (or made) when its first object is reached.
FolderListings read_object_folders(const fs::path& objects_dir) {
    FolderListings listings;
    auto present = platform::folder_entry_names(objects_dir);
    if (!present) return listings;
    for (auto& name : *present) {
        if (name.size() == 2 && is_plain_hash(name)) listings.try_emplace(std::move(name), FolderListing{});
    }
    std::vector<std::pair<const std::string, FolderListing>*> pending;
    for (auto& entry : listings) pending.push_back(&entry);
    std::atomic<std::size_t> next{0};
    const auto read_some = [&] {
        for (std::size_t i; (i = next++) < pending.size();)
            pending[i]->second = read_object_folder(objects_dir / pending[i]->first);
    };
    {
        std::vector<std::jthread> readers;
        const std::size_t wanted = std::min<std::size_t>(kFolderReaders, pending.size() / kFoldersPerReader);
        for (std::size_t i = 1; i < wanted; ++i) {
            try {
                readers.emplace_back(read_some);
            } catch (const std::system_error&) {
                break;  // fewer readers
            }
        }
        read_some();
    }
    return listings;
}

// The object folders read on a thread of their own while the manifest, the description and the
// asset index are fetched (or checked) and read, since those wait on other things; read on the
// taker's thread instead when no thread can be started.
class ObjectFoldersAhead {
public:
    explicit ObjectFoldersAhead(fs::path objects_dir) : objects_dir_(std::move(objects_dir)) {
        try {
            reader_ = std::jthread([this] { listings_ = read_object_folders(objects_dir_); });
        } catch (const std::system_error&) {
        }
    }

    FolderListings take() {
        if (!reader_.joinable()) return read_object_folders(objects_dir_);
        reader_.join();
        return std::move(listings_);
    }

private:
    fs::path objects_dir_;
    FolderListings listings_;
    std::jthread reader_;  // last: joined before the listings go
};

}  // namespace

// One hash-prefix folder of the objects: made once per run and read once, so that each object's
// presence is a look-up among the names found rather than a call to the file system.
struct AssetCache::Folder {
    fs::path relative;  // below the objects folder: the checked prefix
    FolderNames names;
    bool listed = false;  // else it could not be read: each object is looked up on its own
};

struct AssetCache::State {
    explicit State(fs::path dir) : objects_dir(std::move(dir)), folders_ahead(objects_dir) {}

    // The object's folder, created at its first object in this run. The prefix names it, so it
    // must stay inside. `plain` tells that the prefix is letters and digits only.
    Result<const Folder*> folder(std::string_view prefix, bool plain, FolderListings& listings) {
        const Folder** slot = nullptr;
        if (plain) {
            if (plain_folders.empty()) plain_folders.resize(kPlainPrefixSlots);
            slot = &plain_folders[plain_prefix_slot(prefix)];
            if (*slot != nullptr) return *slot;
        }
        if (auto known = folders.find(prefix); known != folders.end()) {
            if (slot != nullptr) *slot = &known->second;
            return &known->second;
        }
        auto checked = checked_relative_path(prefix, "asset hash");
        if (!checked) return fail(checked.error());
        Folder made;
        made.relative = std::move(*checked);
        // A folder read ahead needs no path of its own: most objects are present and need none.
        const auto read = listings.find(prefix);
        auto names = read != listings.end() ? std::move(read->second) : read_object_folder(objects_dir / made.relative);
        if (!names) {
            // Absent, or not a folder that can be read: made as a folder (failing as that step
            // fails), its objects then looked up one by one.
            if (auto folder_made = make_folders(objects_dir / made.relative, "mkdir asset"); !folder_made) {
                return fail(folder_made.error());
            }
            if (names.error().missing) made.listed = true;
        } else {
            made.names = std::move(*names);
            made.listed = true;
        }
        const Folder* kept = &folders.emplace(std::string(prefix), std::move(made)).first->second;
        if (slot != nullptr) *slot = kept;
        return kept;
    }

    // Looks up every object in index order until one cannot be.
    void look_up_objects() {
        objects.reserve(index.entries().size());
        auto listings = folders_ahead.take();
        std::vector<std::uint32_t> missing;  // positions in `objects`
        for (const auto& entry : index.entries()) {
            const std::string_view name = entry.name;
            const std::string_view hash = entry.hash;
            if (hash.size() < 2) {
                object_failure = fmt::format("asset {} has no usable hash \"{}\"", name, hash);
                break;
            }
            const bool plain = is_plain_hash(hash);
            auto found = folder(hash.substr(0, 2), plain, listings);
            if (!found) {
                object_failure = found.error();
                break;
            }
            Object scanned{&entry, *found, plain, false};
            bool present = false;
            if (scanned.plain_hash && scanned.folder->listed) {
                present = scanned.folder->names.contains(hash);
            } else {
                auto file = checked_relative_path(hash, "asset hash");
                if (!file) {
                    object_failure = file.error();
                    break;
                }
                present = platform::entry_exists(objects_dir / scanned.folder->relative, file->native());
            }
            if (!present) missing.push_back(static_cast<std::uint32_t>(objects.size()));
            objects.push_back(scanned);
        }
        // Several names may share one object: fetched for the first, it is present for the later.
        std::stable_sort(missing.begin(), missing.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return objects[a].hash() < objects[b].hash(); });
        for (std::size_t i = 0; i < missing.size(); ++i) {
            objects[missing[i]].fetch = i == 0 || objects[missing[i]].hash() != objects[missing[i - 1]].hash();
        }
    }

    const fs::path objects_dir;
    ObjectFoldersAhead folders_ahead;  // reads from the cache's start
    AssetObjects index;
    std::vector<Object> objects;
    std::string object_failure;
    std::map<std::string, Folder, std::less<>> folders;  // by prefix; nodes do not move
    std::vector<const Folder*> plain_folders;           // the same by plain prefix, see plain_prefix_slot
};

AssetCache::AssetCache(fs::path objects_dir) : state_(std::make_unique<State>(std::move(objects_dir))) {}

AssetCache::~AssetCache() = default;

Result<void> AssetCache::look_up(AssetObjects index) {
    state_->index = std::move(index);
    if (auto made = make_folders(state_->objects_dir, "mkdir asset objects"); !made) return fail(made.error());
    state_->look_up_objects();
    return {};
}

std::uint64_t AssetCache::object_count() const { return state_->index.entries().size(); }

const std::vector<AssetCache::Object>& AssetCache::objects() const { return state_->objects; }

const std::string& AssetCache::object_failure() const { return state_->object_failure; }

fs::path AssetCache::file(const Object& object) const {
    const auto folder = state_->objects_dir / object.folder->relative;
    if (object.plain_hash) return folder / object.hash();
    // Checked when it was looked up.
    return folder / checked_relative_path(object.hash(), "asset hash").value();
}

}  // namespace tarnwick::game
