/*
 * Gives the fuzz harnesses their reporting and their private file area. A broken property is
 * printed with an escaped value and ends the process by abort. The scratch folder comes into being
 * the first time something asks for it, and the settings place their data folder under it, so
 * asking for the settings also creates it. File helpers reset a folder, write inputs into it and
 * record a tree as comparable text, while the path test works on spelling alone and never touches
 * the disk.
 */
#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tarnwick::fuzzing {
namespace fs = std::filesystem;

void property_failed(std::string_view property, std::string_view value) {
    // Cutting at 2000 bytes can split a character, and fuzzer input may not be UTF-8 at all; the
    // replace handler keeps dump from throwing on either, and the ASCII flag escapes everything
    // else.
    const auto shown = nlohmann::json(std::string(value.substr(0, 2000)))
                           .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::fprintf(stderr, "\nproperty broken: %.*s\n  value: %s\n", static_cast<int>(property.size()), property.data(),
                 shown.c_str());
    std::abort();
}

void announce_skipped(std::string_view property, std::string_view switch_name) {
    static std::set<std::string, std::less<>> told;
    if (!told.emplace(property).second) return;
    std::fprintf(stderr, "fuzz: SKIPPED property (%.*s); build with -D%.*s=1 to check it\n",
                 static_cast<int>(property.size()), property.data(), static_cast<int>(switch_name.size()),
                 switch_name.data());
}

namespace {

struct Scratch {
    fs::path path;
    Scratch() {
        // fuzz/run points this at a memory-backed folder: the code under test syncs what it
        // writes, which on a disk costs milliseconds per input.
        const char* parent = std::getenv("TARNWICK_FUZZ_SCRATCH");
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string. An
        // empty variable counts as unset.
        std::string pattern =
            ((parent && *parent ? fs::path(parent) : fs::temp_directory_path()) / "tarnwick-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("fuzz: mkdtemp");
            std::abort();
        }
        path = fs::canonical(pattern);
    }
    ~Scratch() {
        // The error_code form keeps this destructor, run at exit, from throwing.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

const fs::path& scratch_folder() {
    static Scratch scratch;
    return scratch.path;
}

const Settings& fuzz_settings() {
    static const Settings settings = [] {
        Settings s;
        for (auto* base :
             {&s.gameMetaBase, &s.gameAssetsBase, &s.gameLibrariesBase, &s.fabricMetaBase, &s.quiltMetaBase,
              &s.quiltMavenBase, &s.forgeMavenBase, &s.neoforgeMavenBase, &s.mavenCentralBase, &s.modrinthApiBase,
              &s.msIdentityBase, &s.xblAuthBase, &s.xstsAuthBase, &s.mcServicesBase})
            *base = "http://127.0.0.1:9";
        s.dataDir = (scratch_folder() / "data").string();
        return s;
    }();
    return settings;
}

platform::KeyStores fixed_key_stores() {
    platform::SecretKey key{};
    // The same key for every input keeps a crash repeatable. Both lambdas hold their own copy, so
    // the store may outlive this call.
    key.fill(0x5a);
    platform::KeyStore store;
    store.name = "fixed key";
    store.find = [key]() -> Result<std::optional<platform::SecretKey>> { return key; };
    store.find_or_create = [key]() -> Result<platform::SecretKey> { return key; };
    return {store};
}

void fresh_folder(const fs::path& folder) {
    std::error_code error;
    // remove_all may stop on an entry a harness made unreadable; make everything writable first.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        // Each folder is opened up before the iterator steps into it. Links are passed over
        // because permissions would follow them and change the target, perhaps outside the folder.
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    error.clear();
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "fuzz: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        std::abort();
    }
}

TreePicture picture_tree(const fs::path& root) {
    TreePicture picture;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const auto name = it->path().lexically_relative(root).string();
        // The link test comes first and on the unfollowed status, so a link to a folder is
        // recorded as a link.
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            picture[name] = "link " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            picture[name] = "folder";
        } else if (fs::is_regular_file(status)) {
            std::ifstream in(it->path(), std::ios::binary);
            // The leading word keeps kinds apart: a file containing "folder" becomes "file
            // folder", never equal to a real folder.
            picture[name] = "file " + std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            picture[name] = "other";
        }
    }
    return picture;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

bool lexically_within(const fs::path& path, const fs::path& folder) {
    // With folder /libraries, /libraries/../etc/x normalises to /etc/x and gives ../etc/x, so it
    // is outside; /libraries itself gives "." and is inside. An empty result means no relative
    // path exists, as between an absolute and a relative one.
    const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    if (relative.empty()) return false;
    for (const auto& part : relative)
        if (part == "..") return false;
    return true;
}

}  // namespace tarnwick::fuzzing
