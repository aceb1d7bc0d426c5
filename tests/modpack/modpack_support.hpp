// Shared set-up of the modpack tests: a fake Modrinth on loopback, a temporary data folder and
// temporary folder, and an install that records its events.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "fakes/fake_modrinth.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/mrpack_builder.hpp"
#include "launch/event_recorder.hpp"
#include "modpack/install_command.hpp"
#include "support.hpp"

namespace tarnwick::testing {

struct ModpackFixture {
    FakeServer server;  // first: clients go before it
    FakeModrinth modrinth{server};
    TempDir temp;
    std::filesystem::path data = std::filesystem::canonical(temp.path()) / "data";
    std::filesystem::path root = data / "instances";
    std::filesystem::path tmp = std::filesystem::canonical(temp.path()) / "tmp";
    EventRecorder recorder;
    modpack::InstallOptions options;
    Settings settings;

    ModpackFixture() {
        std::filesystem::create_directories(tmp);
        settings.dataDir = data.string();
        settings.modrinthApiBase = modrinth.api_base();
        options.temporary_root = tmp;
        options.deadline = std::chrono::seconds(20);
    }

    Result<modpack::ModpackInstallResult> install(const std::string& slug, const std::string& job_id) {
        return modpack::install_modpack(settings, recorder.sink(), slug, job_id, options);
    }

    // The job's payloads, in order.
    std::vector<std::string> payloads(const std::string& job_id) const {
        std::vector<std::string> seen;
        for (const auto& event : recorder.events()) {
            if (event.name == "install:progress" && event.value.value("jobId", "") == job_id)
                seen.push_back(event.payload);
        }
        return seen;
    }
    // The job's phases, with runs of one phase shown once.
    std::vector<std::string> phases(const std::string& job_id) const {
        std::vector<std::string> seen;
        for (const auto& event : recorder.events()) {
            if (event.name != "install:progress" || event.value.value("jobId", "") != job_id) continue;
            const auto phase = event.value.value("phase", "");
            if (seen.empty() || seen.back() != phase) seen.push_back(phase);
        }
        return seen;
    }
    bool saw_phase(const std::string& job_id, const std::string& phase) const {
        return recorder.wait_for([&](const RecordedEvent& event) {
            return event.value.value("jobId", "") == job_id && event.value.value("phase", "") == phase;
        });
    }

    // Every entry below the test's temporary folder, relative to it, sorted.
    std::vector<std::string> tree() const {
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
            entries.push_back(std::filesystem::relative(entry.path(), temp.path()).string());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    // The private temporary folder's contents (it must be empty after every ending).
    std::vector<std::string> temporary_files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp)) {
            if (!entry.is_directory()) names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

}  // namespace tarnwick::testing
