// Forge and NeoForge layered onto a base-game launch plan. Unlike Fabric and Quilt, their launch
// profile is the version description that the loader's own installer writes into the shared game
// cache, so a loader version is installed once, by running its installer:
//
//   1. unless the version description is already there, the per-version lock (one launch
//      installs one version at a time, in the order they asked, also across launcher processes
//      sharing the cache), with a console line while it waits for another launch;
//   2. the installer jar in <cache>/forge-installers/ or <cache>/neoforge-installers/, fetched
//      from the loader's Maven repository and checked against the SHA-1 the repository publishes
//      beside it (kept as <jar>.sha1; a cached jar is checked again before it runs);
//   3. unless the version description is already there: `java -jar <installer> --installClient
//      <cache>`, bounded in time, and the tail of its output as one console line;
//   4. the profile's libraries into the shared libraries folder, appended to the class path;
//   5. the profile's main class and extra arguments put into the plan.
//
// Per loader version the cache is new (no jar, no description), fetched (jar only) or installed
// (description present: the installer never runs again).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <functional>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "common/stop_check.hpp"
#include "config/settings.hpp"
#include "game/install_progress.hpp"
#include "game/rules.hpp"
#include "game/vanilla_install.hpp"
#include "launch/forge_profile.hpp"
#include "net/download.hpp"
#include "net/http_client.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::launch {

// A lock whose waiters get it in the order in which they asked.
class FifoLock {
public:
    void lock();
    // Takes the lock when it is free and nobody waits for it; false, at once, otherwise.
    bool try_lock();
    // Waits for its turn as `lock` does; false, without the lock, when `stop` turns true first.
    // A waiter that gives up passes its turn on to the next.
    bool lock_unless_stopped(const StopCheck& stop);
    void unlock();

private:
    // With `mutex_` held: the turn goes to the next ticket whose waiter still waits.
    void pass_turn();

    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    std::set<std::uint64_t> abandoned_;  // tickets whose waiters gave up before their turn
};

// The lock of one install key ("forge:{mc}:{forge}", "neoforge:{neoforge}") from the process-wide
// table INSTALL_LOCKS, added on first use and kept for the life of the process. Does not wait.
std::shared_ptr<FifoLock> loader_install_lock(std::string_view key);

inline constexpr std::chrono::milliseconds kInstallerTimeBound = std::chrono::minutes(5);
// The most an installer download may hold, to the byte (no margin is added: it is the launcher's
// own figure); a cached jar larger than it is fetched again without being read. Real installers
// are a few megabytes.
inline constexpr std::uint64_t kInstallerSizeCap = std::uint64_t{64} << 20;

inline constexpr std::string_view kInstallerTimedOut =
    "installer timed out after 5 min \xE2\x80\x94 likely a GUI-only installer or a corrupt download. Delete "
    "forge-installers/ cache and retry.";

inline constexpr std::string_view kInstallerStopped = "installer stopped before it finished";

// Seeds <cache>/launcher_profiles.json when absent, then runs the installer with `--installClient`
// and `cache_dir`, reading both pipes while it waits. Answers standard output followed by standard
// error (lossy UTF-8). Errors: "seed launcher_profiles.json: {}", "spawn forge installer: {}",
// the time-out text (the installer is killed and reaped first), kInstallerStopped (`stop` turned
// true: killed with its process group and reaped first), "installer io: {}", "forge installer
// exited with Some({code}): {tail of the output}" (None when a signal ended it). The installer is
// done once it has exited: what it started is stopped with it, and output that such a process
// still holds open is not waited for. The installer ends with the launcher, however the launcher
// ends, with everything it started in its process group (a wrapper script's java too), and holds
// `version_lock` (the version's lock file) as well while it runs, so the lock is never free while
// it runs, even a moment after the launcher died.
Result<std::string> run_loader_installer(std::string_view java, const std::filesystem::path& installer,
                                         const std::filesystem::path& cache_dir,
                                         std::chrono::milliseconds time_bound = kInstallerTimeBound,
                                         const StopCheck& stop = {}, const platform::FileLock* version_lock = nullptr);

// The last 20 lines of the output ("\n" ends a line, a "\r" before it is dropped), joined by "\n",
// and of those at most the last 64 KiB (cut where a character starts).
std::string installer_output_tail(std::string_view output);

// The plan with the profile merged in: the library files appended to the class path, the main
// class set, the flattened `jvm` and `game` lists (rules decided for `os`) and the words of
// `minecraftArguments` appended to the extra arguments.
game::LaunchPlan merge_forge_profile(game::LaunchPlan plan, const ForgeProfile& profile,
                                     const std::vector<std::filesystem::path>& library_paths, game::OsName os);

struct ForgeInstallOptions {
    game::OsName os = game::running_os();
    std::chrono::milliseconds installer_time_bound = kInstallerTimeBound;
    std::uint64_t installer_size_cap = kInstallerSizeCap;  // tests shorten it
    // The bound of a library whose profile gives no size, and the caller's stop for every
    // transfer of the step.
    net::DownloadControl downloads = {};
    // Where the step says that it waits for another launch's installer of the version (in this
    // process or another): one "system" console line, before the wait.
    std::function<void(std::string_view line)> waiting_line = {};
};

// Where the installer's tail goes: one console line.
using InstallerOutputLine = std::function<void(std::string_view line)>;

// The launch's console line for the installer's tail: a "system" line whose payload is a generic
// object, so its keys come in byte order (kind, line, sessionId).
void emit_installer_output_line(const EventSink& app, std::string_view session_id, std::string_view line);

// The two steps, through the launch's `client`, reporting to `progress` in the "modloader" phase,
// without the "forge install: " / "neoforge install: " prefix the launch adds. Forge wraps its
// installer download failures in "forge installer download: {}"; NeoForge returns them bare.
// `java` is the launch's Java executable, which also runs the installer. One version is installed
// by one step at a time, in this process (in the order they asked) and across launcher processes
// (a lock file beside the installer jar); a version whose description is there already is taken
// as installed without either lock, and a step that has to wait for one says so through
// `options.waiting_line` ("Waiting for another launch to finish installing {Forge|NeoForge}
// {version}…"). Installer download failures ({w} is "forge" or
// "neoforge"; the write texts are "write installer" and "write neoforge installer"):
//   "mkdir installer cache: {}" / "mkdir neoforge installer cache: {}"
//   "{w} installer checksum fetch|http|body: {}", "{w} installer checksum: {url} holds no SHA-1 digest"
//   "{w} installer fetch: {}"   no response head
//   "{w} installer http: {}"    status 400 to 599
//   "{w} installer body: {}"    the body could not be received
//   "{w} installer body: the installer is larger than the {installer_size_cap} bytes the launcher accepts"
//   "sha1 mismatch for {jar}: expected {} got {}"
//   "write installer: {}"       the jar (or its kept digest) cannot be written
//   "{w} installer fetch: the download was stopped"   `options.downloads.stop` ended it
// and, not wrapped, "{w} installer: not run, the launch was stopped" when `options.downloads.stop`
// answers true before the installer would start (also while the step waits for the version's
// lock, in this process or another), "{w} installer lock: {}" when the lock file cannot be taken,
// the texts of run_loader_installer and read_forge_profile, and "{w} library {name}: {}" (a
// library without a declared size is bounded by `options.downloads.undeclared_limit`). The stop
// reaches every wait of the step: the checksum request and the jar, the installer (which is
// killed with its process group; whatever version description it had written by then is removed,
// so a later launch runs it again instead of trusting half an installation) and the libraries.
Result<game::LaunchPlan> install_forge(net::HttpClient& client, const Settings& settings,
                                       const game::InstallProgress& progress, const InstallerOutputLine& output_line,
                                       std::string_view minecraft_version, std::string_view forge_version,
                                       std::string_view java, game::LaunchPlan plan,
                                       const ForgeInstallOptions& options = {});
Result<game::LaunchPlan> install_neoforge(net::HttpClient& client, const Settings& settings,
                                          const game::InstallProgress& progress, const InstallerOutputLine& output_line,
                                          std::string_view neoforge_version, std::string_view java,
                                          game::LaunchPlan plan, const ForgeInstallOptions& options = {});

// The installers' addresses (the versions percent-encoded as path segments).
std::string forge_installer_url(const Settings& settings, std::string_view minecraft_version,
                                std::string_view forge_version);
std::string neoforge_installer_url(const Settings& settings, std::string_view neoforge_version);

}  // namespace tarnwick::launch
