// The page calls the backend and the shell by name, and a name nobody serves fails only when a
// person reaches the button behind it. These tests read the page's own sources and check every
// name it calls against the dispatcher's table and the shell's permission table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "shell/permissions.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// One call of a command in a page source: the name when it is written as a plain literal, else
// the argument's text as written.
struct CommandCallSite {
    std::size_t line = 0;
    std::optional<std::string> name;
    std::string argument;
};

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// Past a type argument list (`<Record<string, unknown>>`), if one stands at `at`.
std::size_t skip_type_arguments(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '<') return at;
    int depth = 0;
    for (; at < text.size(); ++at) {
        if (text.substr(at, 2) == "=>") {
            ++at;
        } else if (text[at] == '<') {
            ++depth;
        } else if (text[at] == '>' && --depth == 0) {
            return at + 1;
        }
    }
    return at;
}

// The first argument of a call whose "(" is at `open`: a literal name, or the text it could not read.
CommandCallSite read_first_argument(std::string_view text, std::size_t open) {
    CommandCallSite site;
    const std::size_t start = skip_spaces(text, open + 1);
    const std::size_t end = std::min(text.find_first_of(",)", start), text.size());
    site.argument = std::string(text.substr(start, end - start));
    if (start >= text.size() || (text[start] != '"' && text[start] != '\'' && text[start] != '`')) return site;
    const std::size_t close = text.find(text[start], start + 1);
    if (close == std::string_view::npos) return site;
    const std::string_view literal = text.substr(start + 1, close - start - 1);
    if (literal.find('\\') != std::string_view::npos || literal.find("${") != std::string_view::npos) return site;
    const std::size_t after = skip_spaces(text, close + 1);
    if (after < text.size() && text[after] != ',' && text[after] != ')') return site;  // "plugin:" + name
    site.name = std::string(literal);
    return site;
}

// Every call in `text` of `invokeNative(...)`, the page's one way to a command, and of
// `<object>.invoke(...)`, the shell bridge's method that it wraps. Imports, mentions and the
// function's own declaration are no calls.
std::vector<CommandCallSite> command_calls(std::string_view text) {
    std::vector<CommandCallSite> calls;
    for (const std::string_view callee : {std::string_view("invokeNative"), std::string_view("invoke")}) {
        const bool member_only = callee == "invoke";
        for (std::size_t at = text.find(callee); at != std::string_view::npos; at = text.find(callee, at + 1)) {
            const std::size_t name_end = at + callee.size();
            if (at > 0 && is_word_char(text[at - 1])) continue;
            if (name_end < text.size() && is_word_char(text[name_end])) continue;
            if (member_only && (at == 0 || text[at - 1] != '.')) continue;
            const std::string_view before = text.substr(0, at);
            const std::size_t last_word = before.find_last_not_of(" \t");
            if (last_word != std::string_view::npos && before.substr(0, last_word + 1).ends_with("function")) continue;
            const std::size_t open = skip_spaces(text, skip_type_arguments(text, skip_spaces(text, name_end)));
            if (open >= text.size() || text[open] != '(') continue;
            CommandCallSite site = read_first_argument(text, open);
            site.line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
            calls.push_back(std::move(site));
        }
    }
    return calls;
}

struct ScanCase {
    const char* source;
    std::vector<std::optional<std::string>> names;  // nullopt: a call whose name cannot be read
};

TEST(PageCommandScan, ReadsTheNameOfEveryCallAndTakesNothingElseForOne) {
    const ScanCase cases[] = {
        {R"(return invokeNative<LaunchResult>("launch_instance", { options });)", {"launch_instance"}},
        {R"(await invokeNative<void>('mc_auth_clear');)", {"mc_auth_clear"}},
        {"invokeNative<Record<string, unknown>>(\n    \"mc_auth_poll\", { deviceCode })", {"mc_auth_poll"}},
        {"invokeNative<() => void>(`system_info`)", {"system_info"}},
        {R"(window.__TARNWICK__?.invoke("plugin:window|close", {}))", {"plugin:window|close"}},
        {R"(invokeNative("a"); invokeNative("b");)", {"a", "b"}},
        {R"(invokeNative(name, {}))", {std::nullopt}},
        {R"(invokeNative("plugin:" + area, {}))", {std::nullopt}},
        {"invokeNative(`launch_${kind}`)", {std::nullopt}},
        {R"(invokeNative("kill\u005finstance"))", {std::nullopt}},
        {R"(return shell.invoke(cmd, args) as Promise<T>;)", {std::nullopt}},
        {R"(import { invokeNative, isDesktopShell } from "../bridge";)", {}},
        {"// absent: `invokeNative` refuses with \"native\"", {}},
        {R"(export function invokeNative<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {)", {}},
        {R"(  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;)", {}},
        {R"(invoke("system_info"); reinvokeNative("x"); invokeNativeLater("y");)", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::optional<std::string>> names;
        for (const auto& call : command_calls(c.source)) names.push_back(call.name);
        EXPECT_EQ(names, c.names) << c.source;
    }
    EXPECT_EQ(command_calls("\n\ninvokeNative(\"x\")").front().line, 3u);
}

// The page's sources that ship; its unit tests call made-up names on purpose.
std::vector<fs::path> page_sources(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.find(".test.") != std::string::npos) continue;
        if (name.ends_with(".ts") || name.ends_with(".tsx")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PageCommands, EveryNameThePageCallsIsADispatcherCommandOrAGrantedPlugin) {
    const fs::path root = TARNWICK_PAGE_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root)) << root;
    const auto commands = tarnwick::command_names();
    std::size_t named_calls = 0;
    bool bridge_forwarding_seen = false;
    for (const auto& file : page_sources(root)) {
        const std::string shown = fs::relative(file, root).generic_string();
        for (const auto& call : command_calls(tarnwick::testing::read_file(file))) {
            const std::string where = shown + ":" + std::to_string(call.line);
            if (!call.name) {
                // The bridge hands the name it was given to the shell; every other call names its command.
                if (file.filename() == "bridge.ts" && call.argument == "cmd") {
                    bridge_forwarding_seen = true;
                } else {
                    ADD_FAILURE() << where << " calls a command by `" << call.argument
                                  << "`; write the command's name there as a plain string";
                }
                continue;
            }
            ++named_calls;
            if (call.name->starts_with(tarnwick::shell::kPluginPrefix)) {
                EXPECT_TRUE(tarnwick::shell::plugin_command_granted(*call.name))
                    << where << " calls " << *call.name << ", which the shell does not grant the page";
            } else {
                EXPECT_NE(std::find(commands.begin(), commands.end(), *call.name), commands.end())
                    << where << " calls " << *call.name << ", which the dispatcher does not know";
            }
        }
    }
    // Neither can be missing unless the page changed how it calls: then this scan must change too.
    EXPECT_TRUE(bridge_forwarding_seen) << "bridge.ts no longer passes `cmd` to the shell's invoke";
    EXPECT_GT(named_calls, 0u) << "no invokeNative call found under " << root;
}

}  // namespace
