// What the benchmarks share: a clock, repeated measurements with their min / median / max, the
// peak resident memory of a process, a run of this program as a child that prints one number,
// and the plain libcurl loops the installs compare with (one connection, and a multi loop with
// several transfers in flight), both writing files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/digest.hpp"
#include "support.hpp"

namespace tarnwick::bench {

using Clock = std::chrono::steady_clock;

// WebKitGTK's own browser (Debian's libwebkit2gtk-4.1-0), the window benches' yardstick, and the
// plain page it shows: a card on a dark ground, no script.
inline const std::filesystem::path kMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
constexpr const char* kPlainPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Plain</title></head>
<body style="margin:0;background:#050507;color:#f5f6f8;font-family:sans-serif">
<div style="margin:80px;padding:40px;background:#16171c;border:1px solid #2a2b31;border-radius:16px">
<h1 style="margin:0 0 24px">A plain page</h1><p style="margin:0 0 24px">Some text on a card on a dark ground.</p>
<div style="width:240px;height:44px;border-radius:10px;background:#f0781e"></div>
</div>
</body></html>
)";

// Writes the plain page into `folder` for MiniBrowser to show; none where MiniBrowser is missing
// (said on standard error).
inline std::optional<std::filesystem::path> plain_page_for_mini_browser(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(kMiniBrowser)) {
        std::fprintf(stderr, "no MiniBrowser at %s (Debian's libwebkit2gtk-4.1-0)\n", kMiniBrowser.c_str());
        return std::nullopt;
    }
    const auto page = folder / "plain.html";
    testing::write_file(page, kPlainPage);
    return page;
}

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Calls `use(name, value)` for every "--name N" pair of the command line, N read as a number.
template <class Use>
void read_number_options(int argc, char** argv, Use use) {
    for (int i = 1; i + 1 < argc; i += 2) use(std::string(argv[i]), std::strtoull(argv[i + 1], nullptr, 10));
}

// Several measurements of one quantity.
struct Samples {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
    double median() const {
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const auto n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

inline void print_row(const char* label, const Samples& seconds, const char* extra = "") {
    std::printf("%-22s min %8.3f s  median %8.3f s  max %8.3f s  %s\n", label, seconds.min(), seconds.median(),
                seconds.max(), extra);
}

// The process's own peak resident set (VmHWM), in KB. Unlike getrusage, it does not carry the
// forking parent's memory over the exec.
inline std::size_t peak_rss_kb() {
    const auto status = testing::read_file("/proc/self/status");
    const auto at = status.find("VmHWM:");
    if (at == std::string::npos) return 0;
    return std::strtoull(status.c_str() + at + 6, nullptr, 10);
}

// Runs this program again with `arguments` (its first is the program name) and reads the one
// number the child prints; none when the child fails.
inline std::optional<std::size_t> run_child_for_number(const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string answer;
    char buffer[64];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) return std::nullopt;
    return std::strtoull(answer.c_str(), nullptr, 10);
}

inline void print_ratio(const char* what, double ratio, const char* target) {
    std::printf("  %-40s %6.2fx  (%s)\n", what, ratio, target);
}

// A body being written to its own file (and hashed, when asked), as an installer writes it.
struct FileSink {
    std::FILE* file = nullptr;
    std::optional<DigestStream> digest;
    std::size_t bytes = 0;
};

inline std::size_t write_body(char* data, std::size_t size, std::size_t count, void* sink_pointer) {
    auto* sink = static_cast<FileSink*>(sink_pointer);
    sink->bytes += size * count;
    if (sink->digest) sink->digest->update(std::string_view(data, size * count));
    return std::fwrite(data, 1, size * count, sink->file);
}

inline void configure_plain(CURL* curl, FileSink& sink) {
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
}

inline void open_file(FileSink& sink, const std::filesystem::path& path, std::optional<DigestAlgorithm> digest) {
    sink.file = std::fopen(path.c_str(), "wb");
    if (digest) sink.digest.emplace(*digest);
}

inline void close_file(FileSink& sink) {
    std::fclose(sink.file);
    if (sink.digest) (void)sink.digest->finish_hex();
    sink.digest.reset();
}

// The first reference: the same URLs, one easy handle, one kept-alive connection, files written
// (and hashed with `digest`, when given).
inline double plain_curl_loop(const std::vector<std::string>& urls, const std::filesystem::path& folder,
                              std::size_t& bytes, std::optional<DigestAlgorithm> digest = std::nullopt) {
    std::filesystem::create_directories(folder);
    CURL* curl = curl_easy_init();
    FileSink sink;
    configure_plain(curl, sink);
    const auto start = Clock::now();
    std::size_t index = 0;
    for (const auto& url : urls) {
        open_file(sink, folder / std::to_string(index++), digest);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "curl failed for %s\n", url.c_str());
        close_file(sink);
    }
    const double elapsed = seconds_since(start);
    curl_easy_cleanup(curl);
    bytes = sink.bytes;
    return elapsed;
}

// The second reference: a libcurl multi loop keeping `in_flight` transfers going, files written
// (and hashed with `digest`, when given).
inline double plain_curl_multi(const std::vector<std::string>& urls, const std::filesystem::path& folder,
                               std::size_t in_flight, std::size_t& bytes,
                               std::optional<DigestAlgorithm> digest = std::nullopt) {
    std::filesystem::create_directories(folder);
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(in_flight));
    std::vector<CURL*> handles(in_flight);
    std::vector<FileSink> sinks(in_flight);
    std::vector<CURL*> idle;
    for (std::size_t i = 0; i < in_flight; ++i) {
        handles[i] = curl_easy_init();
        configure_plain(handles[i], sinks[i]);
        curl_easy_setopt(handles[i], CURLOPT_PRIVATE, &sinks[i]);
        idle.push_back(handles[i]);
    }
    const auto start = Clock::now();
    std::size_t next = 0;
    std::size_t running_transfers = 0;
    const auto start_next = [&] {
        while (!idle.empty() && next < urls.size()) {
            CURL* curl = idle.back();
            idle.pop_back();
            FileSink* sink = nullptr;
            curl_easy_getinfo(curl, CURLINFO_PRIVATE, reinterpret_cast<char**>(&sink));
            open_file(*sink, folder / std::to_string(next), digest);
            curl_easy_setopt(curl, CURLOPT_URL, urls[next++].c_str());
            curl_multi_add_handle(multi, curl);
            ++running_transfers;
        }
    };
    start_next();
    while (running_transfers > 0) {
        int still = 0;
        curl_multi_perform(multi, &still);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* curl = message->easy_handle;
            if (message->data.result != CURLE_OK) std::fprintf(stderr, "curl multi transfer failed\n");
            FileSink* sink = nullptr;
            curl_easy_getinfo(curl, CURLINFO_PRIVATE, reinterpret_cast<char**>(&sink));
            close_file(*sink);
            curl_multi_remove_handle(multi, curl);
            idle.push_back(curl);
            --running_transfers;
        }
        start_next();
        if (running_transfers > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    const double elapsed = seconds_since(start);
    bytes = 0;
    for (std::size_t i = 0; i < in_flight; ++i) {
        bytes += sinks[i].bytes;
        curl_easy_cleanup(handles[i]);
    }
    curl_multi_cleanup(multi);
    return elapsed;
}

}  // namespace tarnwick::bench
