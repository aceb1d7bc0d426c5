// The pack index and the Modrinth API's answers: every record that reads writes back and reads
// again the same; the archive choice, the digest choice, the loader label and the mod version
// choice give what their rules say.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.hpp"
#include "fuzz_support.hpp"
#include "instances/modrinth_versions.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "modpack/pack_records.hpp"

namespace {

using namespace tarnwick;
using fuzzing::as_text;

// Compares written texts, so the record types need no equality operator. The input serves only as
// the text handed to the checks.
template <class R>
void check_round_trip(const R& record, std::string_view input) {
    const auto written = json::to_json_compact(record);
    const auto again = json::parse_json_record<R>(written);
    FUZZ_CHECK(again.has_value(), input);
    FUZZ_CHECK(json::to_json_compact(*again) == written, input);
}

// The type test has to come first, since taking a string reference from another JSON type throws.
// Both letter cases pass, and the length must match exactly.
bool is_hex(const nlohmann::json& value, std::size_t digits) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == digits && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

void check_manifest(std::string_view input) {
    const auto manifest = json::parse_json_record<instances::PackManifest>(input);
    if (!manifest) return;
    check_round_trip(*manifest, input);

    const auto& deps = manifest->dependencies;
    const auto label = modpack::loader_label(deps);
    // Holds every label the dependencies could justify, without saying which loader wins. With
    // both Forge and Fabric present either label passes, but a label must exist exactly when at
    // least one loader is named.
    std::vector<std::string> possible;
    if (deps.forge) possible.push_back("forge " + *deps.forge);
    if (deps.neoforge) possible.push_back("neoforge " + *deps.neoforge);
    if (deps.fabric_loader) possible.push_back("fabric " + *deps.fabric_loader);
    if (deps.quilt_loader) possible.push_back("quilt " + *deps.quilt_loader);
    FUZZ_CHECK(label.has_value() == !possible.empty(), input);
    if (label) FUZZ_CHECK(std::find(possible.begin(), possible.end(), *label) != possible.end(), input);

    for (const auto& file : manifest->files) {
        // A missing environment, or any client value other than this exact text, means the file is
        // not skipped.
        FUZZ_CHECK(modpack::is_skipped_on_client(file) == (file.env && file.env->client == "unsupported"), input);
        const auto digest = modpack::expected_digest(file.hashes);
        if (!digest) {
            // Having no digest is right only if neither hash is usable. The object test precedes
            // the lookups because value() throws on other types; a missing key yields null, which
            // is_hex refuses. A SHA-512 is 64 bytes, so 128 digits, and a SHA-1 is 20 bytes, so
            // 40.
            FUZZ_CHECK(!file.hashes || !file.hashes->is_object() ||
                           (!is_hex(file.hashes->value("sha512", nlohmann::json()), 128) &&
                            !is_hex(file.hashes->value("sha1", nlohmann::json()), 40)),
                       input);
            continue;
        }
        // Follows whichever algorithm was chosen and does not test the preference between them.
        // The digest must repeat the given text exactly, including its letter case.
        const bool sha512 = digest->algorithm == DigestAlgorithm::sha512;
        const auto& given = (*file.hashes)[sha512 ? "sha512" : "sha1"];
        FUZZ_CHECK(is_hex(given, sha512 ? 128 : 40) && given.get<std::string>() == digest->hex, input);
    }
}

void check_pack_versions(std::string_view input) {
    const auto versions = json::parse_json_record<std::vector<modpack::ModrinthPackVersion>>(input);
    if (!versions) return;
    check_round_trip(*versions, input);
    for (const auto& version : *versions) {
        // Two candidates are kept in one pass, because a later primary archive beats an earlier
        // ordinary one. For "a.jar" primary, "b.mrpack" and "c.mrpack" primary, the expected file
        // is "c.mrpack"; without its mark it would be "b.mrpack". The primary mark on "a.jar"
        // never counts.
        const modpack::ModrinthVersionFile* first_primary = nullptr;
        const modpack::ModrinthVersionFile* first_any = nullptr;
        for (const auto& file : version.files) {
            if (!file.filename.ends_with(".mrpack")) continue;
            if (!first_any) first_any = &file;
            if (file.primary && !first_primary) first_primary = &file;
        }
        const auto picked = modpack::pick_mrpack_file(version);
        const auto* expected = first_primary ? first_primary : first_any;
        if (expected) {
            // Compares addresses, so the choice must point into this version's own list and not to
            // an equal copy.
            FUZZ_CHECK(picked.has_value() && *picked == expected, input);
        } else {
            FUZZ_CHECK(!picked && picked.error() == "No .mrpack file in latest version", input);
        }
    }
    (void)json::parse_json_record<modpack::ModrinthProjectMeta>(input);
}

void check_mod_versions(std::string_view input) {
    const auto versions = json::parse_json_record<std::vector<instances::ModrinthModVersion>>(input);
    if (!versions) return;
    check_round_trip(*versions, input);
    for (const auto& version : *versions) {
        const auto* primary = instances::pick_primary_file(version);
        FUZZ_CHECK((primary == nullptr) == version.files.empty(), input);
        // An unmarked file may be chosen only when no file of the version is marked primary.
        if (primary && !primary->primary)
            for (const auto& file : version.files) FUZZ_CHECK(!file.primary, input);
        for (const auto& loader : version.loaders) {
            // A loader the mapping does not know gives nothing, and that is accepted.
            const auto mapped = instances::map_modrinth_loader(loader);
            if (mapped)
                FUZZ_CHECK(*mapped == "neoforge" || *mapped == "forge" || *mapped == "fabric" || *mapped == "quilt",
                           input);
            // A version without files is passed over, so only one with files promises a choice.
            const auto* chosen = instances::pick_compatible_version(*versions, loader, std::nullopt);
            // The choice may be a different version from the current one, as the whole list is
            // searched; this version merely proves that a candidate exists.
            if (!version.files.empty()) FUZZ_CHECK(chosen != nullptr, input);
            if (chosen) {
                FUZZ_CHECK(!chosen->files.empty(), input);
                // Loader names match without regard to ASCII case, unlike the game versions below,
                // which must match exactly.
                FUZZ_CHECK(
                    std::any_of(chosen->loaders.begin(), chosen->loaders.end(),
                                [&](const std::string& listed) { return equal_ignoring_ascii_case(listed, loader); }),
                    input);
            }
        }
        for (const auto& game : version.game_versions) {
            // Leaving the loader out tests the game version filter by itself.
            const auto* chosen = instances::pick_compatible_version(*versions, std::nullopt, game);
            if (!version.files.empty()) FUZZ_CHECK(chosen != nullptr, input);
            if (chosen) {
                FUZZ_CHECK(!chosen->files.empty(), input);
                FUZZ_CHECK(std::find(chosen->game_versions.begin(), chosen->game_versions.end(), game) !=
                               chosen->game_versions.end(),
                           input);
            }
        }
        // Only that something is found is checked, so versions sharing an id do not fail here.
        FUZZ_CHECK(instances::find_version_by_id(*versions, version.id) != nullptr, input);
    }
}

// Entries dropped from an index: the same path never survives, and everything else stays in order.
void check_index_removal(std::string_view input) {
    // Parsing without exceptions turns bad JSON into a discarded value, which is tested before
    // anything else.
    auto value = nlohmann::json::parse(input, nullptr, false);
    if (value.is_discarded() || !value.is_array() || value.empty()) return;
    // The path to remove comes from the first entry, so at least one entry must go and the result
    // has to be strictly shorter.
    const auto& first = value.front();
    if (!first.is_object() || !first.contains("path") || !first["path"].is_string()) return;
    const auto path = first["path"].get<std::string>();
    // The removal works on a copy, leaving the original array, and the reference into it, for the
    // comparison.
    auto files = value;
    instances::remove_index_entries(files, path);
    FUZZ_CHECK(files.is_array() && files.size() < value.size(), input);
    // Walks the original once and advances on each match with the next kept entry. For A, B, A, C
    // reduced to B, C the count goes 0, 1, 1, 2 and equals the result's size, which proves that
    // the order held and nothing was added or altered. Testing the count first keeps the index
    // inside the array.
    std::size_t kept = 0;
    for (const auto& entry : value) {
        if (kept < files.size() && entry == files[kept]) ++kept;
    }
    FUZZ_CHECK(kept == files.size(), input);
    for (const auto& entry : files)
        FUZZ_CHECK(!(entry.is_object() && entry.contains("path") && entry["path"] == path), input);
}

}  // namespace

// The four checks share no state, and each returns early when the input is not its kind of
// document, so one input can be offered to all.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = as_text(data, size);
    check_manifest(input);
    check_pack_versions(input);
    check_mod_versions(input);
    check_index_removal(input);
    return 0;
}
