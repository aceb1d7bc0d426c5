#include "launch/forge_install.hpp"

#include <map>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/digest.hpp"
#include "common/folders.hpp"
#include "common/text.hpp"
#include "game/cache_paths.hpp"
#include "json/write.hpp"
#include "launch/launch_arguments.hpp"
#include "launch/launch_events.hpp"
#include "net/download.hpp"
#include "net/fetch.hpp"
#include "net/url_encoding.hpp"
#include "net/verified_download.hpp"
#include "platform/child_process.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/stale_files.hpp"

namespace tarnwick::launch {
namespace {

constexpr std::string_view kModloaderPhase = "modloader";
constexpr std::string_view kLauncherProfilesSeed = R"({"profiles":{},"version":3})";
constexpr std::size_t kTailLines = 20;
// The tail goes into an answer and a console line: an installer that prints one endless line
// must not make either as long.
constexpr std::size_t kTailBytes = std::size_t{64} << 10;
// The whole output is kept for the exit-code text; this only stops a runaway installer from
// filling the memory.
constexpr std::size_t kInstallerOutputCap = std::size_t{64} << 20;
// The kept ".sha1" holds one digest; a published one may add a file name.
constexpr std::size_t kKeptDigestLimit = std::size_t{4} << 10;

// What tells the two loaders apart: names, texts, paths and addresses.
struct ForgeFlavour {
    std::string_view word;     // "forge": error texts
    std::string_view display;  // "Forge": progress details and the console line
    std::string version;       // the loader version, as the pack gives it
    std::string lock_key;
    std::string_view installer_folder;
    std::string installer_name;
    std::string installer_url;
    std::filesystem::path version_json;
    std::string default_repository;
    bool wrap_download_errors;
    std::string_view mkdir_text, write_text;
};

ForgeFlavour forge_flavour(const Settings& settings, const std::filesystem::path& cache, std::string_view minecraft,
                           std::string_view forge) {
    return {"forge",
            "Forge",
            std::string(forge),
            fmt::format("forge:{}:{}", minecraft, forge),
            "forge-installers",
            fmt::format("forge-{}-{}-installer.jar", minecraft, forge),
            forge_installer_url(settings, minecraft, forge),
            forge_version_json_path(cache, minecraft, forge),
            settings.forgeMavenBase,
            true,
            "mkdir installer cache",
            "write installer"};
}

ForgeFlavour neoforge_flavour(const Settings& settings, const std::filesystem::path& cache, std::string_view neoforge) {
    return {"neoforge",
            "NeoForge",
            std::string(neoforge),
            fmt::format("neoforge:{}", neoforge),
            "neoforge-installers",
            fmt::format("neoforge-{}-installer.jar", neoforge),
            neoforge_installer_url(settings, neoforge),
            neoforge_version_json_path(cache, neoforge),
            settings.neoforgeMavenBase + "/releases",
            false,
            "mkdir neoforge installer cache",
            "write neoforge installer"};
}

void report(const game::InstallProgress& progress, std::uint64_t current, std::uint64_t total,
            std::string_view detail) {
    if (progress) progress(kModloaderPhase, current, total, detail);
}

// A path the file system cannot report on counts as absent.
bool path_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::filesystem::path kept_digest_path(const std::filesystem::path& jar) {
    auto path = jar;
    path += ".sha1";
    return path;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A published ".sha1" file: the digest, optionally followed by white space and a file name.
std::optional<std::string> published_sha1(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t start = 0;
    while (start < text.size() && is_space(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !is_space(text[end])) ++end;
    const auto digest = text.substr(start, end - start);
    if (digest.size() != 40 || !std::ranges::all_of(digest, is_hex_digit)) return std::nullopt;
    return ascii_lowercase(digest);
}

// The installer's download: its digest, and the cap as its whole bound (the launcher's own figure,
// not a declaration, so no margin forgives a body past it). The cached jar is judged by the same
// request, so a jar the download would refuse is never trusted.
net::DownloadRequest installer_request(const ForgeFlavour& flavour, const std::filesystem::path& jar,
                                       std::string_view sha1, std::uint64_t size_cap) {
    return {
        flavour.installer_url,        jar,     ExpectedDigest{DigestAlgorithm::sha1, std::string(sha1)}, std::nullopt,
        platform::Placement::replace, size_cap};
}

// Whether the cached jar still has the digest that was verified when it was fetched; one larger
// than the cap is judged by its size alone, unread.
bool cached_installer_verified(const ForgeFlavour& flavour, const std::filesystem::path& jar, std::uint64_t size_cap) {
    auto kept = platform::read_regular_file(kept_digest_path(jar), kKeptDigestLimit);
    if (!kept) return false;
    const auto expected = published_sha1(*kept);
    if (!expected) return false;
    return net::holds_cached_copy(installer_request(flavour, jar, *expected, size_cap));
}

// Streams the installer into a temporary file beside the jar, bounded by `size_cap` and checked
// against `sha1`, and puts it in place only whole: a stopped or refused transfer leaves no file.
Result<void> download_installer(net::HttpClient& client, const ForgeFlavour& flavour, const std::filesystem::path& jar,
                                std::string_view sha1, std::uint64_t size_cap, const net::StopCheck& stop) {
    platform::sweep_stale_temporaries(jar.parent_path());
    net::DownloadSink sink(installer_request(flavour, jar, sha1, size_cap));
    net::TransferWatch watch;
    watch.stop = stop;
    auto head = net::transfer_to_sink(client, sink, watch);
    if (head && sink.finish()) return {};
    if (!head && head.error().kind == net::TransferFailure::stopped) {
        return fail(fmt::format("{} installer fetch: {}", flavour.word, net::kDownloadStopped));
    }
    if (!head && head.error().kind == net::TransferFailure::http) {
        const net::HttpError& error = head.error().http;
        std::string_view step = "fetch";
        if (error.kind == net::HttpFailure::status) step = "http";
        if (error.kind == net::HttpFailure::body) step = "body";
        return fail(fmt::format("{} installer {}: {}", flavour.word, step, error.text));
    }
    const net::SinkError& error = *sink.error();
    switch (error.kind) {
        case net::SinkFailure::oversized:
            return fail(fmt::format("{} installer body: the installer is larger than the {} bytes the launcher accepts",
                                    flavour.word, size_cap));
        case net::SinkFailure::mismatch:
            return fail(fmt::format("sha1 mismatch for {}: expected {} got {}", path_text(jar), sha1, error.text));
        default: break;
    }
    return fail(fmt::format("{}: {}", flavour.write_text, error.text));
}

// The installer is code the launcher runs: it is only put in place once it has the digest its
// repository publishes beside it, and that digest is kept to check the jar again before a run.
Result<void> fetch_verified_installer(net::HttpClient& client, const ForgeFlavour& flavour,
                                      const std::filesystem::path& jar, std::uint64_t size_cap,
                                      const net::StopCheck& stop) {
    const auto checksum_url = flavour.installer_url + ".sha1";
    const auto checksum_fetch = fmt::format("{} installer checksum fetch", flavour.word),
               checksum_http = fmt::format("{} installer checksum http", flavour.word),
               checksum_body = fmt::format("{} installer checksum body", flavour.word);
    auto published = net::fetch_body(client, checksum_url, {checksum_fetch, checksum_http, checksum_body}, stop);
    if (!published) return fail(published.error());
    const auto digest = published_sha1(*published);
    if (!digest) {
        return fail(fmt::format("{} installer checksum: {} holds no SHA-1 digest", flavour.word, checksum_url));
    }

    if (auto fetched = download_installer(client, flavour, jar, *digest, size_cap, stop); !fetched) return fetched;
    if (auto kept = platform::write_file_atomically(kept_digest_path(jar), *digest); !kept) {
        return fail(fmt::format("{}: {}", flavour.write_text, kept.error()));
    }
    return {};
}

// Created only when absent: an installer of another version may be using the file already. The
// seed appears whole or not at all, so a failed write is never kept for good.
Result<void> seed_launcher_profiles(const std::filesystem::path& cache_dir) {
    const auto path = cache_dir / "launcher_profiles.json";
    if (path_exists(path)) return {};
    const auto failed = [](std::string_view text) {
        return fail(fmt::format("seed launcher_profiles.json: {}", text));
    };
    if (auto made = make_folders(cache_dir, "seed launcher_profiles.json"); !made) return made;
    auto file = platform::PendingFile::create(path);
    if (!file) return failed(file.error());
    if (auto written = file->write(kLauncherProfilesSeed); !written) return failed(written.error());
    auto placed = file->place(platform::Placement::never_replace);
    if (!placed && placed.error().kind != platform::PlaceFailure::taken) return failed(placed.error().text);
    return {};
}

// Forge wraps its installer download failures; NeoForge returns them bare.
std::unexpected<std::string> download_failure(const ForgeFlavour& flavour, const std::string& text) {
    if (flavour.wrap_download_errors) return fail(fmt::format("forge installer download: {}", text));
    return fail(text);
}

std::string exit_code_text(const platform::ExitStatus& status) {
    return status.code ? fmt::format("Some({})", *status.code) : std::string("None");
}

Result<game::LaunchPlan> install_flavour(const ForgeFlavour& flavour, net::HttpClient& client, const Settings& settings,
                                         const game::InstallProgress& progress, const InstallerOutputLine& output_line,
                                         std::string_view java, game::LaunchPlan plan,
                                         const ForgeInstallOptions& options) {
    const auto stopped_text = [&] {
        return fmt::format("{} installer: not run, the launch was stopped", flavour.word);
    };
    const net::StopCheck& stop = options.downloads.stop;
    const auto data_dir = launcher_data_dir(settings);
    const auto cache_dir = game::resolve_cache_dir(data_dir);
    const auto jar = cache_dir / flavour.installer_folder / flavour.installer_name;
    if (auto made = make_folders(jar.parent_path(), flavour.mkdir_text); !made) {
        return download_failure(flavour, made.error());
    }

    // An installed version never runs its installer again, so it needs neither lock: whatever
    // holds them (another launch's installer, a process an installer left) does not hold it up.
    bool installed = path_exists(flavour.version_json);
    std::unique_lock<FifoLock> held;
    std::optional<platform::FileLock> shared;
    if (!installed) {
        bool announced = false;
        // Said once, before the first wait, for as long as another launch's installer runs.
        const auto announce_wait = [&] {
            if (announced || !options.waiting_line) return;
            announced = true;
            options.waiting_line(fmt::format("Waiting for another launch to finish installing {} {}\xE2\x80\xA6",
                                             flavour.display, flavour.version));
        };
        const auto lock = loader_install_lock(flavour.lock_key);
        if (!lock->try_lock()) {
            announce_wait();
            if (!lock->lock_unless_stopped(stop)) return fail(stopped_text());
        }
        held = std::unique_lock(*lock, std::adopt_lock);

        // Another launcher process may be installing the same version into this cache: its lock
        // file lies beside the installers.
        auto lock_path = jar;
        lock_path += ".lock";
        auto free_now = platform::FileLock::try_acquire(lock_path);
        if (!free_now) return fail(fmt::format("{} installer lock: {}", flavour.word, free_now.error()));
        if (*free_now) {
            shared = std::move(**free_now);
        } else {
            announce_wait();
            auto taken = platform::FileLock::acquire(lock_path, stop);
            if (!taken && stop_requested(stop)) return fail(stopped_text());
            if (!taken) return fail(fmt::format("{} installer lock: {}", flavour.word, taken.error()));
            shared = std::move(*taken);
        }
        // The launch it waited for may have installed it.
        installed = path_exists(flavour.version_json);
    }

    report(progress, 0, 3, fmt::format("Fetching {} installer {}", flavour.display, flavour.version));
    // An installed version never runs its installer again, so its jar is only fetched when absent;
    // one that is about to run must still be the jar that was verified.
    const bool fetch = installed ? !path_exists(jar)
                                 : !cached_installer_verified(flavour, jar, options.installer_size_cap);
    if (fetch) {
        if (auto fetched = fetch_verified_installer(client, flavour, jar, options.installer_size_cap, stop); !fetched) {
            return download_failure(flavour, fetched.error());
        }
    }

    if (!installed) {
        // A stop that came while this step waited for the version's lock or fetched the jar:
        // the installer is not started for a launch that will not use it.
        if (stop_requested(stop)) return fail(stopped_text());
        report(progress, 1, 3, fmt::format("Running {} installer (may take ~30 s)", flavour.display));
        auto output = run_loader_installer(java, jar, cache_dir, options.installer_time_bound, stop, &*shared);
        if (!output && output.error() == kInstallerStopped) {
            // Its presence marks the version installed: a description written by an installer
            // that did not finish must not be trusted by the next launch.
            std::error_code error;
            std::filesystem::remove(flavour.version_json, error);
            if (error) {
                return fail(fmt::format("{}; remove {}: {}", kInstallerStopped, path_text(flavour.version_json),
                                        error.message()));
            }
        }
        if (!output) return fail(output.error());
        if (output_line) {
            output_line(
                fmt::format("{} installer output (tail):\n{}", flavour.display, installer_output_tail(*output)));
        }
    }

    auto profile = read_forge_profile(flavour.version_json);
    if (!profile) return fail(profile.error());

    const auto libraries_dir = game::resolve_libraries_dir(data_dir);
    const std::uint64_t total = profile->libraries.size();
    std::vector<std::filesystem::path> library_paths;
    for (std::uint64_t i = 0; i < total; ++i) {
        const auto& library = profile->libraries[i];
        const auto what = fmt::format("{} library {}", flavour.word, library.name);
        const auto url = forge_library_url(library, flavour.default_repository);
        auto local = forge_library_path(libraries_dir, library);
        if (!local) return fail(local.error());
        if (auto allowed = game::checked_download_url(url, what); !allowed) return fail(allowed.error());

        report(progress, i, total, fmt::format("{}: {}", flavour.display, library.name));
        if (auto fetched = net::download_to_file(client, url, *local, forge_library_sha1(library),
                                                 forge_library_size(library), options.downloads);
            !fetched) {
            // Only a file the installer wrote itself may stand in for a failed download: for any
            // other the existing file is exactly what failed its check or was cut short.
            if (forge_library_has_download_url(library) || !path_exists(*local)) {
                return fail(fmt::format("{}: {}", what, fetched.error()));
            }
        }
        library_paths.push_back(std::move(*local));
    }
    report(progress, total, total, fmt::format("{} ready", flavour.display));
    return merge_forge_profile(std::move(plan), *profile, library_paths, options.os);
}

}  // namespace

void FifoLock::lock() { (void)lock_unless_stopped({}); }

bool FifoLock::try_lock() {
    std::lock_guard guard(mutex_);
    if (serving_ != next_ticket_) return false;  // held, or asked for
    ++next_ticket_;
    return true;
}

bool FifoLock::lock_unless_stopped(const StopCheck& stop) {
    std::unique_lock guard(mutex_);
    const auto ticket = next_ticket_++;
    const auto my_turn = [&] { return serving_ == ticket; };
    if (!stop) {
        turn_.wait(guard, my_turn);
        return true;
    }
    // Nothing wakes the wait when the caller stops: it is asked between short waits instead.
    while (!turn_.wait_for(guard, kStopPollInterval, my_turn)) {
        if (!stop()) continue;
        abandoned_.insert(ticket);
        return false;
    }
    return true;
}

void FifoLock::pass_turn() {
    ++serving_;
    while (abandoned_.erase(serving_) != 0) ++serving_;
}

void FifoLock::unlock() {
    {
        std::lock_guard guard(mutex_);
        pass_turn();
    }
    turn_.notify_all();
}

std::shared_ptr<FifoLock> loader_install_lock(std::string_view key) {
    // INSTALL_LOCKS: only grows, by one entry per distinct key.
    static std::mutex table_mutex;
    static std::map<std::string, std::shared_ptr<FifoLock>, std::less<>> install_locks;
    std::lock_guard guard(table_mutex);
    auto found = install_locks.find(key);
    if (found == install_locks.end()) {
        found = install_locks.emplace(std::string(key), std::make_shared<FifoLock>()).first;
    }
    return found->second;
}

Result<std::string> run_loader_installer(std::string_view java, const std::filesystem::path& installer,
                                         const std::filesystem::path& cache_dir, std::chrono::milliseconds time_bound,
                                         const StopCheck& stop, const platform::FileLock* version_lock) {
    if (auto seeded = seed_launcher_profiles(cache_dir); !seeded) return fail(seeded.error());

    platform::ChildSpec spec;
    spec.program = std::filesystem::path(std::string(java));
    spec.arguments = {"-jar", installer.string(), "--installClient", cache_dir.string()};
    spec.inherit_standard_input = true;
    // An installer left running would write the cache beside the next launch's own installer:
    // it goes with the launcher, with what it started in its process group (the java of a
    // `javaPath` wrapper script, say), and until it is gone it keeps the version's lock.
    spec.ends_with_launcher = true;
    spec.shared_lock = version_lock;
    auto child = platform::start_child(spec);
    if (!child) return fail(fmt::format("spawn forge installer: {}", child.error()));

    auto run = platform::capture_child(*child, time_bound, kInstallerOutputCap, stop);
    if (!run) return fail(fmt::format("installer io: {}", run.error()));
    if (run->stopped) return fail(std::string(kInstallerStopped));
    if (run->timed_out) return fail(std::string(kInstallerTimedOut));

    std::string output = lossy_utf8(run->standard_output) + lossy_utf8(run->standard_error);
    if (run->status.code != 0) {
        return fail(fmt::format("forge installer exited with {}: {}", exit_code_text(run->status),
                                installer_output_tail(output)));
    }
    return output;
}

std::string installer_output_tail(std::string_view output) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(output.substr(start));
            break;
        }
        auto line = output.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    const std::size_t first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) tail += '\n';
        tail += lines[i];
    }
    if (tail.size() > kTailBytes) tail.erase(0, tail.size() - utf8_suffix_bytes(tail, kTailBytes).size());
    return tail;
}

game::LaunchPlan merge_forge_profile(game::LaunchPlan plan, const ForgeProfile& profile,
                                     const std::vector<std::filesystem::path>& library_paths, game::OsName os) {
    plan.classpath.insert(plan.classpath.end(), library_paths.begin(), library_paths.end());
    plan.main_class_override = profile.mainClass;
    if (profile.arguments) {
        std::ranges::move(flatten_profile_arguments(profile.arguments->jvm, os),
                          std::back_inserter(plan.extra_jvm_args));
        std::ranges::move(flatten_profile_arguments(profile.arguments->game, os),
                          std::back_inserter(plan.extra_game_args));
    }
    if (profile.minecraftArguments) {
        for (auto word : split_at_white_space(*profile.minecraftArguments)) plan.extra_game_args.emplace_back(word);
    }
    return plan;
}

std::string forge_installer_url(const Settings& settings, std::string_view minecraft_version,
                                std::string_view forge_version) {
    const auto release = fmt::format("{}-{}", minecraft_version, forge_version);
    return fmt::format("{}/net/minecraftforge/forge/{}/{}", settings.forgeMavenBase,
                       net::percent_encode_path_segment(release),
                       net::percent_encode_path_segment(fmt::format("forge-{}-installer.jar", release)));
}

std::string neoforge_installer_url(const Settings& settings, std::string_view neoforge_version) {
    return fmt::format("{}/releases/net/neoforged/neoforge/{}/{}", settings.neoforgeMavenBase,
                       net::percent_encode_path_segment(neoforge_version),
                       net::percent_encode_path_segment(fmt::format("neoforge-{}-installer.jar", neoforge_version)));
}

void emit_installer_output_line(const EventSink& app, std::string_view session_id, std::string_view line) {
    const nlohmann::json payload = {{"sessionId", std::string(session_id)},
                                    {"kind", std::string(line_kind_text(LineKind::system))},
                                    {"line", std::string(line)}};
    app.send(kLaunchLineEvent, json::to_json_compact(payload));
}

Result<game::LaunchPlan> install_forge(net::HttpClient& client, const Settings& settings,
                                       const game::InstallProgress& progress, const InstallerOutputLine& output_line,
                                       std::string_view minecraft_version, std::string_view forge_version,
                                       std::string_view java, game::LaunchPlan plan,
                                       const ForgeInstallOptions& options) {
    const auto cache_dir = game::resolve_cache_dir(launcher_data_dir(settings));
    return install_flavour(forge_flavour(settings, cache_dir, minecraft_version, forge_version), client, settings,
                           progress, output_line, java, std::move(plan), options);
}

Result<game::LaunchPlan> install_neoforge(net::HttpClient& client, const Settings& settings,
                                          const game::InstallProgress& progress, const InstallerOutputLine& output_line,
                                          std::string_view neoforge_version, std::string_view java,
                                          game::LaunchPlan plan, const ForgeInstallOptions& options) {
    const auto cache_dir = game::resolve_cache_dir(launcher_data_dir(settings));
    return install_flavour(neoforge_flavour(settings, cache_dir, neoforge_version), client, settings, progress,
                           output_line, java, std::move(plan), options);
}

}  // namespace tarnwick::launch
