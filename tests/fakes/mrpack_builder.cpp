/*
 * Entries are gathered in memory by chainable calls, and nothing touches the disk until bytes()
 * replays them in order into a ZIP file in a scratch folder and reads that file back. Each entry's
 * kind decides which extra attribute it gets after it has been added. patch_bytes works on the
 * finished bytes, so it can produce archives that libzip itself would not write.
 */
#include "fakes/mrpack_builder.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>

#include "support.hpp"

namespace tarnwick::testing {

MrpackBuilder& MrpackBuilder::index(std::string json) { return file("modrinth.index.json", std::move(json)); }

MrpackBuilder& MrpackBuilder::file(std::string name, std::string contents) {
    entries_.push_back({Kind::file, std::move(name), std::move(contents)});
    return *this;
}
MrpackBuilder& MrpackBuilder::directory(std::string name) {
    entries_.push_back({Kind::directory, std::move(name), {}});
    return *this;
}
MrpackBuilder& MrpackBuilder::symlink(std::string name, std::string target) {
    entries_.push_back({Kind::symlink, std::move(name), std::move(target)});
    return *this;
}
MrpackBuilder& MrpackBuilder::encrypted(std::string name, std::string contents) {
    entries_.push_back({Kind::encrypted, std::move(name), std::move(contents)});
    return *this;
}
MrpackBuilder& MrpackBuilder::stored(std::string name, std::string contents) {
    entries_.push_back({Kind::stored, std::move(name), std::move(contents)});
    return *this;
}

std::string MrpackBuilder::bytes() const {
    TempDir scratch;
    const auto path = scratch.path() / "pack.mrpack";
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    auto check = [&](bool ok) {
        if (!ok) throw std::runtime_error(std::string("libzip: ") + zip_strerror(archive));
    };
    for (const auto& entry : entries_) {
        if (entry.kind == Kind::directory) {
            check(zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0);
            continue;
        }
        // The last argument 0 means libzip borrows this memory and reads it at zip_close, so
        // entries_ must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
        check(source != nullptr);
        // With ZIP_FL_OVERWRITE, a file whose name is already present replaces that entry instead
        // of failing.
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // The archive owns the source only once the add succeeds, so a failed add must free it
        // here, before check throws.
        if (index < 0) zip_source_free(source);
        check(index >= 0);
        const auto at = static_cast<zip_uint64_t>(index);
        switch (entry.kind) {
            case Kind::symlink:
                // Unix file modes sit in the upper 16 bits of the attributes: octal 0120777 is
                // 0xA1FF and becomes 0xA1FF0000. The link's target is the entry's contents.
                check(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16) == 0);
                break;
            case Kind::encrypted: check(zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "not-given") == 0); break;
            case Kind::stored: check(zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) == 0); break;
            default: break;
        }
    }
    // libzip writes the file at close, so reading the path any earlier would miss the entries.
    check(zip_close(archive) == 0);
    return read_file(path);
}

std::string patch_bytes(std::string archive, const std::string& from, const std::string& to) {
    // Equal lengths keep every offset and size recorded in the archive true; checksums are not
    // recomputed.
    if (from.size() != to.size()) throw std::invalid_argument("patch_bytes: lengths differ");
    // The search resumes after the replacement, so replaced text is not matched again: "aa" to
    // "ab" turns "aaa" into "aba".
    for (auto at = archive.find(from); at != std::string::npos; at = archive.find(from, at + to.size())) {
        archive.replace(at, from.size(), to);
    }
    return archive;
}

}  // namespace tarnwick::testing
