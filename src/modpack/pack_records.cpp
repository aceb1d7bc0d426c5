/*
 * Turns parsed pack data into choices for the install: which archive of a version to fetch, which
 * entries to leave out, what loader text to show and which digest a download is checked against.
 * The functions keep no state and touch neither disk nor network. Absent or malformed digests
 * become an empty answer, while a version without an archive is an error.
 */
#include "modpack/pack_records.hpp"

#include "instances/instances_root.hpp"
#include "instances/loader.hpp"

namespace tarnwick::modpack {
namespace {

bool is_hex_digest(const nlohmann::json& value, std::size_t digits) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() != digits) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

// The answer points into `version.files`, so `version` must outlive it and its list must stay
// unchanged.
Result<const ModrinthVersionFile*> pick_mrpack_file(const ModrinthPackVersion& version) {
    auto is_archive = [](const ModrinthVersionFile& file) { return file.filename.ends_with(".mrpack"); };
    for (const auto& file : version.files) {
        if (file.primary && is_archive(file)) return &file;
    }
    for (const auto& file : version.files) {
        if (is_archive(file)) return &file;
    }
    return fail("No .mrpack file in latest version");
}

bool is_skipped_on_client(const instances::PackFile& file) { return file.env && file.env->client == "unsupported"; }

std::optional<std::string> loader_label(const instances::PackDependencies& dependencies) {
    return instances::loader_label(instances::loader_versions(dependencies));
}

std::optional<ExpectedDigest> expected_digest(const std::optional<nlohmann::json>& hashes) {
    if (!hashes || !hashes->is_object()) return std::nullopt;
    for (const auto& [key, algorithm, digits] :
         {std::tuple{"sha512", DigestAlgorithm::sha512, 128}, std::tuple{"sha1", DigestAlgorithm::sha1, 40}}) {
        // A malformed entry counts as absent: a `sha512` of 127 digits is passed over and a valid
        // `sha1` still gets used.
        const auto found = hashes->find(key);
        if (found != hashes->end() && is_hex_digest(*found, static_cast<std::size_t>(digits))) {
            return ExpectedDigest{algorithm, found->get<std::string>()};
        }
    }
    return std::nullopt;
}

}  // namespace tarnwick::modpack
