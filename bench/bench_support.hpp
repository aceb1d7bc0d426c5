// What the benchmarks share: a clock, repeated measurements with their min / median / max, the
// peak resident memory of a process, a run of this program as a child that prints one number,
// and the plain libcurl loop the installs compare with.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace tarnwick::bench {

using Clock = std::chrono::steady_clock;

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
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) return std::nullopt;
    return std::strtoull(answer.c_str(), nullptr, 10);
}

inline std::size_t discard_body(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

// The reference transfer: the same URLs, one easy handle, one kept-alive connection, bodies dropped.
inline double plain_curl_loop(const std::vector<std::string>& urls, std::size_t& bytes) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    const auto start = Clock::now();
    for (const auto& url : urls) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "curl failed for %s\n", url.c_str());
    }
    const double elapsed = seconds_since(start);
    curl_easy_cleanup(curl);
    return elapsed;
}

}  // namespace tarnwick::bench
