// Archives as raw bytes in a file, read as a .mrpack (its pack index and its overrides extracted
// into an instance) and as a native jar (its libraries extracted into a natives folder), where
// both folders hold links planted to lead outside: whatever the bytes, nothing outside the two
// folders is written, changed or removed, and every event the extraction sends is JSON.
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "game/natives.hpp"
#include "modpack/mrpack_archive.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using fuzzing::as_text;

// Small enough that a compressed bomb costs little, large enough for every seed.
constexpr modpack::ArchiveLimits kLimits{std::uint64_t{1} << 20, std::uint64_t{16} << 20};

struct Layout {
    fs::path root, archive, instance, natives, outside;
};

Layout plant(std::string_view bytes) {
    const auto root = fuzzing::scratch_folder() / "archive";
    fuzzing::fresh_folder(root);
    Layout layout{root, root / "pack.mrpack", root / "instance", root / "natives", root / "outside"};
    fuzzing::write_file(layout.archive, bytes);
    for (const auto& folder : {layout.instance / "mods", layout.natives, layout.outside / "sub"})
        fs::create_directories(folder);
    fuzzing::write_file(layout.outside / "keep.jar", "outside");
    fuzzing::write_file(layout.outside / "libkeep.so", "outside");
    fs::create_directory_symlink(layout.outside, layout.instance / "config");
    fs::create_directory_symlink(layout.outside / "sub", layout.instance / "mods" / "away");
    fs::create_symlink(layout.outside / "keep.jar", layout.instance / "mods" / "linked.jar");
    fs::create_symlink(layout.outside / "libkeep.so", layout.natives / "libkeep.so");
    fs::create_directory_symlink(layout.outside, layout.natives / "libaway.so");
    return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = as_text(data, size);
    const auto layout = plant(bytes);
    const auto outside_before = fuzzing::picture_tree(layout.outside);
    const auto top_before = fuzzing::picture_tree(layout.root);

    const auto manifest = modpack::parse_mrpack_manifest(layout.archive, kLimits);
    const auto index = modpack::read_mrpack_index_bytes(layout.archive, kLimits);
    if (manifest) FUZZ_CHECK(index.has_value(), bytes);

    EventSink app;
    app.emit = [&](std::string_view, std::string payload) { FUZZ_CHECK(nlohmann::json::accept(payload), payload); };
    (void)modpack::extract_mrpack_overrides(layout.archive, layout.instance, app, "job", kLimits);
    FUZZ_CHECK(fuzzing::picture_tree(layout.outside) == outside_before, bytes);

    (void)game::extract_natives_from_jar(layout.archive, layout.natives);
    FUZZ_CHECK(fuzzing::picture_tree(layout.outside) == outside_before, bytes);
    for (const auto& entry : fs::directory_iterator(layout.natives)) {
        const auto name = entry.path().filename().string();
        if (entry.is_symlink()) FUZZ_CHECK(name == "libkeep.so" || name == "libaway.so", name);
        else FUZZ_CHECK(entry.is_regular_file() && game::is_native_library_entry(name), name);
    }

    // Nothing appeared beside the folders either (a temporary file left behind, a name escaping).
    auto top_after = fuzzing::picture_tree(layout.root);
    const auto outside_of_folders = [&](const fuzzing::TreePicture& picture) {
        fuzzing::TreePicture kept;
        for (const auto& [name, kind] : picture)
            if (!name.starts_with("instance/") && !name.starts_with("natives/")) kept.emplace(name, kind);
        return kept;
    };
    FUZZ_CHECK(outside_of_folders(top_after) == outside_of_folders(top_before), bytes);
    return 0;
}
