// An instance's own files, read leniently by the listing (the pack metadata and the pack index)
// and edited by the mod removal, in an instance holding links planted to lead outside it: the
// listing never fails in a way it does not name, and nothing outside the instance is ever
// changed or removed.
//
// The input is the pack metadata, then a 0xFF byte, one byte of choices and the pack index (the
// same text for both without a 0xFF).
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "instances/instance_listing.hpp"
#include "instances/instances_root.hpp"
#include "instances/mod_editing.hpp"
#include "instances/pack_files.hpp"
#include "json/read.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using fuzzing::as_text;

struct Layout {
    fs::path instance;
    fs::path outside;
};

enum Choice : unsigned char {
    system_folder_is_link = 1,  // ".tarnwick" leads to a folder outside
    index_at_top = 2,           // the index also at the instance's top, where older launchers left it
};

Layout plant(std::string_view meta, std::string_view index, unsigned char choices) {
    const auto& settings = fuzzing::fuzz_settings();
    const auto scratch = fuzzing::scratch_folder();
    fuzzing::fresh_folder(scratch / "data");
    fuzzing::fresh_folder(scratch / "outside");
    Layout layout{instances::resolve_instances_dir(settings) / "one", scratch / "outside"};
    fs::create_directories(layout.instance / "mods");
    fs::create_directories(layout.outside / ".tarnwick");
    fuzzing::write_file(layout.outside / "keep.jar", "outside");
    fuzzing::write_file(layout.outside / ".tarnwick" / "modrinth.index.json", "{\"files\":[]}");
    fs::create_symlink(layout.outside / "keep.jar", layout.instance / "mods" / "linked.jar");
    fs::create_directory_symlink(layout.outside, layout.instance / "mods" / "away");
    fuzzing::write_file(layout.instance / "mods" / "own.jar", "own");
    fuzzing::write_file(layout.instance / instances::kPackMetaFileName, meta);
    const auto system = layout.instance / instances::kSystemFolderName;
    if (choices & system_folder_is_link) {
        fs::create_directory_symlink(layout.outside / ".tarnwick", system);
    } else {
        fs::create_directories(system);
        fuzzing::write_file(system / instances::kPackIndexFileName, index);
    }
    if (choices & index_at_top) fuzzing::write_file(layout.instance / instances::kPackIndexFileName, index);
    return layout;
}

void check_listing(const Layout& layout, std::string_view input) {
    const auto& settings = fuzzing::fuzz_settings();
    const auto manifest = instances::read_instance_manifest(settings, layout.instance.string());
    if (manifest) {
        for (const auto& mod : manifest->mods) {
            FUZZ_CHECK(mod.fileName.find('/') == std::string::npos, input);
        }
    } else {
        FUZZ_CHECK(manifest.error().starts_with("read manifest: ") || manifest.error().starts_with("parse manifest: "),
                   input);
    }
    if (const auto meta = instances::read_pack_sidecar(layout.instance)) (void)instances::loader_versions(*meta);
}

std::vector<std::string> mod_paths(std::string_view index) {
    std::vector<std::string> paths{"mods/own.jar", "mods/linked.jar", "mods/away/keep.jar", "mods/away"};
    if (const auto raw = json::parse_json_record<instances::PackManifest, instances::ListingView>(index)) {
        for (const auto& file : raw->files) {
            if (paths.size() >= 8) break;
            paths.push_back(file.path);
            const auto entry = instances::make_mod_entry(file, "cdn.modrinth.com");
            FUZZ_CHECK(entry.fileName.find('/') == std::string::npos, index);
        }
    }
    return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = as_text(data, size);
    std::string_view meta = input, index = input;
    unsigned char choices = 0;
    if (const auto split = input.find('\xff'); split != std::string_view::npos) {
        meta = input.substr(0, split);
        index = input.substr(split + 1);
        if (!index.empty()) {
            choices = static_cast<unsigned char>(index.front());
            index.remove_prefix(1);
        }
    }
    const auto layout = plant(meta, index, choices);
    const auto outside_before = fuzzing::picture_tree(layout.outside);

    check_listing(layout, input);
    const auto read = instances::read_pack_index(layout.instance);
    if (choices & system_folder_is_link) FUZZ_CHECK(!read, input);

    for (const auto& path : mod_paths(index)) {
        const bool through_link = path == "mods/away/keep.jar" && fs::is_symlink(layout.instance / "mods" / "away");
        const auto removed = instances::remove_mod_from_instance(fuzzing::fuzz_settings(),
                                                                 {layout.instance.string(), path});
        if (through_link) FUZZ_CHECK(!removed, path);
        FUZZ_CHECK(fuzzing::picture_tree(layout.outside) == outside_before, path);
    }
    check_listing(layout, input);
    return 0;
}
