// Drives the backend without the window: dispatches commands exactly as the window does and
// prints every answer and event as one JSON line.
//
//   tarnwick-invoke [--settings FILE] [--data-dir DIR] [--linger SECONDS] [--bytes] COMMAND [ARGS_JSON]
//   tarnwick-invoke [--settings FILE] [--data-dir DIR] [--linger SECONDS] --calls   (calls on stdin)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "config/settings.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "launch/game_sessions.hpp"
#include "pending_events.hpp"
#include "platform/process_signals.hpp"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: tarnwick-invoke [--settings FILE] [--data-dir DIR] [--linger SECONDS] [--bytes] COMMAND [ARGS_JSON]\n"
    "       tarnwick-invoke [--settings FILE] [--data-dir DIR] [--linger SECONDS] --calls\n";

struct Options {
    std::optional<std::string> settings_file;
    std::optional<std::string> data_dir;
    double linger_seconds = 0;
    bool bytes = false;
    bool calls = false;
    std::string command;
    std::optional<std::string> args;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--settings") {
            if (!(options.settings_file = value())) return std::nullopt;
        } else if (arg == "--data-dir") {
            if (!(options.data_dir = value())) return std::nullopt;
        } else if (arg == "--linger") {
            auto seconds = value();
            if (!seconds) return std::nullopt;
            char* end = nullptr;
            options.linger_seconds = std::strtod(seconds->c_str(), &end);
            if (end == seconds->c_str() || *end != '\0' || options.linger_seconds < 0) return std::nullopt;
        } else if (arg == "--bytes") {
            options.bytes = true;
        } else if (arg == "--calls") {
            options.calls = true;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (options.calls) {
        if (!positional.empty() || options.bytes) return std::nullopt;
        return options;
    }
    if (positional.empty() || positional.size() > 2) return std::nullopt;
    options.command = positional[0];
    if (positional.size() == 2) options.args = positional[1];
    return options;
}

// Everything the tool prints goes through here, one whole line at a time, so lines from the
// command's workers never interleave. Printed events are held for `waitFor` (pending_events.hpp).
class Output {
public:
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        write_line_locked(text);
    }

    void event(std::string_view name, const std::string& payload) {
        std::string text = "{\"event\":" + json::to_json_compact(std::string(name)) + ",\"payload\":" + payload + "}";
        std::lock_guard lock(mutex_);
        write_line_locked(text);
        auto parsed = json::parse_json_value(payload);
        pending_.add(std::string(name), parsed ? std::move(*parsed) : nlohmann::json(), payload.size());
        changed_.notify_all();
    }

    void answer(const std::optional<std::string>& id, bool ok, const std::string& text) {
        std::string body = ok ? "\"ok\":" + text : "\"err\":" + json::to_json_compact(text);
        line(id ? "{\"id\":" + *id + "," + body + "}" : "{" + body + "}");
        std::lock_guard lock(mutex_);
        ++answered_;
        if (!ok) any_failed_ = true;
        changed_.notify_all();
    }

    // Waits until an event of this name whose payload holds every member of `match` has been
    // printed and not yet matched by an earlier wait, or until the deadline. Returns whether it
    // was seen.
    bool wait_for_event(const std::string& name, const nlohmann::json& match, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [&] { return pending_.take(name, match); });
    }

    // The input has ended: no wait can come any more.
    void stop_keeping_events() {
        std::lock_guard lock(mutex_);
        pending_.stop_keeping();
    }

    // Waits until `expected` calls have been answered and no game session runs, or the deadline.
    // Returns whether every one of those calls was answered.
    bool wait_until_done(std::size_t expected, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        while (Clock::now() < deadline) {
            if (answered_ >= expected && launch::running_game_session_count() == 0) return true;
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        return answered_ >= expected;
    }

    void wait_for_answers(std::size_t expected) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return answered_ >= expected; });
    }

    bool any_failed() {
        std::lock_guard lock(mutex_);
        return any_failed_;
    }

private:
    void write_line_locked(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    tools::PendingEvents pending_;
    std::size_t answered_ = 0;
    bool any_failed_ = false;
};

// A deadline that far ahead means "no deadline"; it keeps the clock arithmetic from overflowing.
constexpr double kForeverSeconds = 1e9;

Clock::time_point after_seconds(double seconds) {
    const double bounded = std::min(std::max(seconds, 0.0), kForeverSeconds);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

// Dispatches one call as the window would. A name the dispatcher declines gets the shell's own
// rejection text.
void dispatch(const Settings& settings, Output& output, const std::optional<std::string>& id, std::string name,
              CommandPayload payload) {
    CommandCall call;
    call.name = name;
    call.payload = std::move(payload);
    call.app.emit = [&output](std::string_view event, std::string payload_json) { output.event(event, payload_json); };
    call.responder = Responder([&output, id](bool ok, std::string text) { output.answer(id, ok, text); });
    if (!dispatch_command(settings, std::move(call))) output.answer(id, false, command_not_found_text(name));
}

int run_single(const Settings& settings, Output& output, const Options& options) {
    output.stop_keeping_events();  // one call: no wait follows
    CommandPayload payload;
    if (options.bytes) {
        payload.is_bytes = true;
        payload.bytes = options.args.value_or("");
    } else {
        auto value = json::parse_json_value(options.args.value_or("{}"));
        if (!value) {
            std::fprintf(stderr, "tarnwick-invoke: ARGS_JSON: %s\n", value.error().c_str());
            return 2;
        }
        payload.value = std::move(*value);
    }
    dispatch(settings, output, std::nullopt, options.command, std::move(payload));
    output.wait_for_answers(1);
    output.wait_until_done(1, after_seconds(options.linger_seconds));
    return output.any_failed() ? 1 : 0;
}

int run_calls(const Settings& settings, Output& output, const Options& options) {
    std::size_t dispatched = 0;
    std::string text;
    std::size_t line_number = 0;
    while (std::getline(std::cin, text)) {
        ++line_number;
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto line = json::parse_json_value(text);
        if (!line || !line->is_object()) {
            std::fprintf(stderr, "tarnwick-invoke: line %zu: %s\n", line_number,
                         line ? "expected a JSON object" : line.error().c_str());
            return 2;
        }
        if (line->contains("wait")) {
            const auto& seconds = (*line)["wait"];
            if (!seconds.is_number() || seconds.get<double>() < 0) {
                std::fprintf(stderr, "tarnwick-invoke: line %zu: \"wait\" takes a number of seconds\n", line_number);
                return 2;
            }
            std::this_thread::sleep_until(after_seconds(seconds.get<double>()));
            continue;
        }
        if (line->contains("waitFor")) {
            const auto& name = (*line)["waitFor"];
            const auto timeout = line->value("timeout", nlohmann::json(30.0));
            if (!name.is_string()) {
                std::fprintf(stderr, "tarnwick-invoke: line %zu: \"waitFor\" takes an event name\n", line_number);
                return 2;
            }
            if (!timeout.is_number()) {
                std::fprintf(stderr, "tarnwick-invoke: line %zu: \"timeout\" takes a number of seconds\n", line_number);
                return 2;
            }
            output.wait_for_event(name.get<std::string>(), line->value("match", nlohmann::json::object()),
                                  after_seconds(timeout.get<double>()));
            continue;
        }
        const auto cmd = line->find("cmd");
        if (cmd == line->end() || !cmd->is_string()) {
            std::fprintf(stderr, "tarnwick-invoke: line %zu: a call needs \"cmd\"\n", line_number);
            return 2;
        }
        std::optional<std::string> id;
        if (line->contains("id")) id = json::to_json_compact((*line)["id"]);
        else id = "null";
        CommandPayload payload;
        if (line->contains("bytes")) {
            payload.is_bytes = true;
            payload.bytes = (*line)["bytes"].is_string() ? (*line)["bytes"].get<std::string>() : "";
        } else {
            payload.value = line->value("args", nlohmann::json::object());
        }
        dispatch(settings, output, id, cmd->get<std::string>(), std::move(payload));
        ++dispatched;
    }
    output.stop_keeping_events();
    // A call still unanswered when the lingering ends did not answer ok.
    const bool all_answered = output.wait_until_done(
        dispatched, after_seconds(options.linger_seconds > 0 ? options.linger_seconds : kForeverSeconds));
    return all_answered && !output.any_failed() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The settings live for the whole process: command workers keep a reference to them.
    static Settings settings;
    if (options->settings_file) {
        std::FILE* file = std::fopen(options->settings_file->c_str(), "rb");
        if (!file) {
            std::fprintf(stderr, "tarnwick-invoke: cannot open %s\n", options->settings_file->c_str());
            return 2;
        }
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
        auto read = json::parse_json_record<Settings>(text);
        if (!read) {
            std::fprintf(stderr, "tarnwick-invoke: %s: %s\n", options->settings_file->c_str(), read.error().c_str());
            return 2;
        }
        settings = std::move(*read);
    }
    if (options->data_dir) settings.dataDir = *options->data_dir;

    static Output output;
    const int status = options->calls ? run_calls(settings, output, *options) : run_single(settings, output, *options);
    // Workers may still be running (a game's watcher, say); end without waiting for them.
    std::fflush(stdout);
    _exit(status);
}
