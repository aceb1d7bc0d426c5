// .mrpack archives (ZIP files) built by tests with libzip, entry by entry in the order added.
//
//   const auto bytes = MrpackBuilder()
//                          .index(R"({"formatVersion":1,"name":"P","files":[],"dependencies":{}})")
//                          .file("overrides/options.txt", "fov:70")
//                          .symlink("overrides/evil", "/etc/passwd")
//                          .bytes();
#pragma once

#include <string>
#include <vector>

namespace tarnwick::testing {

class MrpackBuilder {
public:
    // "modrinth.index.json" at the root.
    MrpackBuilder& index(std::string json);
    MrpackBuilder& file(std::string name, std::string contents);
    MrpackBuilder& directory(std::string name);  // the name ends in "/"
    MrpackBuilder& symlink(std::string name, std::string target);
    // Encrypted with AES-256 under a password the reader is never given.
    MrpackBuilder& encrypted(std::string name, std::string contents);
    // Stored uncompressed (so its data can be damaged in the built bytes).
    MrpackBuilder& stored(std::string name, std::string contents);

    std::string bytes() const;

private:
    enum class Kind { file, directory, symlink, encrypted, stored };
    struct Entry {
        Kind kind;
        std::string name;
        std::string contents;
    };
    std::vector<Entry> entries_;
};

// Replaces every occurrence of `from` in the archive's bytes (its headers included) with `to`
// of the same length: a name with a NUL, a damaged entry.
std::string patch_bytes(std::string archive, const std::string& from, const std::string& to);

}  // namespace tarnwick::testing
