// Runs the built developer tool with test-controlled arguments and standard input.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "support.hpp"

namespace tarnwick::testing {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;  // everything the tool wrote to standard error

    // Each output line as a JSON value (a line that does not parse is a test failure).
    std::vector<nlohmann::json> lines() const {
        std::vector<nlohmann::json> parsed;
        std::size_t start = 0;
        for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
            auto value = json::parse_json_value(out.substr(start, end - start));
            parsed.push_back(value ? *value : nlohmann::json("unparsable: " + out.substr(start, end - start)));
        }
        return parsed;
    }
};

// `arguments` is a shell word list written by the test itself; `before` a shell command run
// first in the tool's own shell (a `ulimit`, say).
inline ToolRun run_invoke(const std::string& arguments, const std::string& stdin_text = "",
                          const std::string& before = "") {
    TempDir scratch;
    const auto input = scratch.path() / "stdin";
    write_file(input, stdin_text);
    const auto errors = scratch.path() / "stderr";
    const std::string command = (before.empty() ? "" : before + "; exec ") + std::string(TARNWICK_BINARY_DIR) +
                                "/tarnwick-invoke " + arguments + " < '" + input.string() + "' 2>'" + errors.string() +
                                "'";
    ToolRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = read_file(errors);
    return run;
}

// A word for the shell: the text in single quotes.
inline std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace tarnwick::testing
