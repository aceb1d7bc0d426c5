// Shared set-up of the instance tests: a temporary launcher data folder, settings that point at
// it and at a fake service, and quick ways to lay out instance folders.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "fakes/fake_server.hpp"
#include "support.hpp"

namespace tarnwick::testing {

inline Settings settings_for(const std::filesystem::path& data_dir, const FakeServer* server = nullptr) {
    Settings settings;
    settings.dataDir = data_dir.string();
    if (server) {
        settings.fabricMetaBase = server->url("/fabric/v2");
        settings.quiltMetaBase = server->url("/quilt/v3");
        settings.modrinthApiBase = server->url("/modrinth/v2");
        settings.modrinthFileHost = server->url().substr(std::string("http://").size());
    } else {
        // Nothing listens here: a request that escapes a test fails at once.
        settings.fabricMetaBase = "http://127.0.0.1:9/fabric/v2";
        settings.quiltMetaBase = "http://127.0.0.1:9/quilt/v3";
        settings.modrinthApiBase = "http://127.0.0.1:9/modrinth/v2";
    }
    return settings;
}

// A data folder with its instances root, and one instance folder in it.
struct InstanceFixture {
    TempDir temp;
    std::filesystem::path data = temp.path() / "data";
    std::filesystem::path root = data / "instances";
    std::filesystem::path instance = root / "Pack (fabric)";

    InstanceFixture() { std::filesystem::create_directories(instance); }
};

// A disk that fills up, for as long as it lives: no file of this process may grow past `bytes`
// (a longer write fails with "File too large" instead of ending the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previous_action_);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit tiny = previous_;
        tiny.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        sigaction(SIGXFSZ, &previous_action_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    struct sigaction previous_action_ {};
};

// The names in a folder, sorted, so a test can see that no temporary file stayed behind.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tarnwick::testing
