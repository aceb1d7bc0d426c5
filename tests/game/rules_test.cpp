/*
 * Checks three decisions about a library: whether its rules allow it on a system, which of its
 * files is used there, and where a Maven coordinate is stored. Most tests are tables of JSON text
 * with expected answers; `rules_from` and `library_from` turn the text into records for
 * `evaluate_rules` and `select_library_artifact`. The operating system is an argument, so answers
 * for all three systems are checked on one machine. The exception is the test of `running_os`,
 * which expects to run on Linux.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rules.hpp"
#include "json/read.hpp"

namespace tarnwick::game {
namespace {

std::vector<Rule> rules_from(std::string_view text) {
    // A parse failure is recorded with `EXPECT_TRUE`, because the `ASSERT` macros return without a
    // value and cannot be used in a function that returns one. The empty list returned in that
    // case counts as allowed everywhere, so the recorded failure is what reveals a typing mistake
    // in a table.
    auto rules = json::parse_json_record<std::vector<Rule>>(text);
    EXPECT_TRUE(rules) << rules.error();
    return rules ? *rules : std::vector<Rule>{};
}

TEST(EvaluateRules, TableForEverySystem) {
    struct Case {
        std::string_view rules;
        // GCC predefines `linux` as a macro when GNU extensions are on, so a member or enumerator
        // of this name compiles only where that macro is absent.
        bool osx, linux, windows;
    };
    // An empty list allows; a list with rules starts from not allowed, and each applying `allow`
    // or `disallow` overwrites the answer. For `allow` followed by `disallow` on osx, the answer
    // on osx goes from false to true to false, while on Linux the second rule is skipped and true
    // stays. With the features `a: false, b: true`, the unmet `b` is enough to skip the rule.
    const std::vector<Case> cases = {
        {R"([])", true, true, true},
        {R"([{"action": "allow"}])", true, true, true},
        {R"([{"action": "disallow"}])", false, false, false},
        {R"([{"action": "allow", "os": {"name": "osx"}}])", true, false, false},
        {R"([{"action": "allow", "os": {"name": "linux"}}])", false, true, false},
        {R"([{"action": "allow", "os": {"name": "windows"}}])", false, false, true},
        // A disallow that does not apply leaves the start value (not allowed).
        {R"([{"action": "disallow", "os": {"name": "osx"}}])", false, false, false},
        // The last applying rule decides.
        {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])", false, true, true},
        {R"([{"action": "disallow", "os": {"name": "windows"}}, {"action": "allow"}])", true, true, true},
        {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "windows"}}])", true, true, false},
        // Names compare exactly.
        {R"([{"action": "allow", "os": {"name": "Windows"}}])", false, false, false},
        {R"([{"action": "allow", "os": {"name": "macos"}}])", false, false, false},
        // No feature is ever present: a rule that needs one is skipped, one that lists only false ones applies.
        {R"([{"action": "allow", "features": {"is_demo_user": true}}])", false, false, false},
        {R"([{"action": "allow", "features": {"is_demo_user": false}}])", true, true, true},
        {R"([{"action": "allow", "features": {}}])", true, true, true},
        {R"([{"action": "allow", "features": {"a": false, "b": true}}])", false, false, false},
        // An os without a name applies everywhere (its version is never compared).
        {R"([{"action": "allow", "os": {"version": "^10\\."}}])", true, true, true},
        // Other actions change nothing.
        {R"([{"action": "Allow"}])", false, false, false},
        {R"([{"action": "allow"}, {"action": "deny"}])", true, true, true},
    };
    for (const auto& c : cases) {
        const auto rules = rules_from(c.rules);
        // `EXPECT_EQ` lets the remaining systems and rows run after a mismatch, and the streamed
        // text tells which rule list and system failed.
        EXPECT_EQ(evaluate_rules(rules, OsName::osx), c.osx) << "osx " << c.rules;
        EXPECT_EQ(evaluate_rules(rules, OsName::linux), c.linux) << "linux " << c.rules;
        EXPECT_EQ(evaluate_rules(rules, OsName::windows), c.windows) << "windows " << c.rules;
    }
}

TEST(EvaluateRules, ArchitectureNeverDecides) {
    // An `os` rule with only `arch`, or `arch` beside `name`, is decided by the name alone.
    struct Case {
        std::string_view rules;
        OsName os;
        bool allowed;
    };
    // The last row shows the effect on a denial: an `os` holding only `arch` names no system, so
    // the `disallow` applies everywhere and turns the earlier `allow` into false.
    const std::vector<Case> cases = {
        {R"([{"action": "allow", "os": {"arch": "x86"}}])", OsName::windows, true},
        {R"([{"action": "allow", "os": {"arch": "x86"}}])", OsName::linux, true},
        {R"([{"action": "allow", "os": {"name": "osx", "arch": "arm64"}}])", OsName::osx, true},
        {R"([{"action": "allow", "os": {"name": "osx", "arch": "arm64"}}])", OsName::linux, false},
        {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "linux", "arch": "arm64"}}])", OsName::linux,
         false},
        {R"([{"action": "allow"}, {"action": "disallow", "os": {"arch": "x86"}}])", OsName::windows, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate_rules(rules_from(c.rules), c.os), c.allowed) << os_name_text(c.os) << " " << c.rules;
    }
}

TEST(EvaluateRules, RunningSystem) {
    EXPECT_EQ(running_os(), OsName::linux);
    EXPECT_FALSE(running_arch().empty());
}

Library library_from(std::string_view text) {
    // Works like `rules_from`: a parse failure marks the test as failed and a default `Library` is
    // returned so that the caller can go on.
    auto library = json::parse_json_record<Library>(text);
    EXPECT_TRUE(library) << library.error();
    return library ? *library : Library{};
}

// Offers a plain artifact and a native classifier for each of the three systems. The paths all
// differ, so the selected path alone shows which entry was taken.
constexpr std::string_view kClassifierLibrary = R"({
  "name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.4",
  "downloads": {
    "artifact": {"path": "plain.jar", "sha1": "0", "size": 1, "url": "https://libs.example/plain.jar"},
    "classifiers": {
      "natives-linux": {"path": "linux.jar", "sha1": "1", "size": 1, "url": "https://libs.example/linux.jar"},
      "natives-osx": {"path": "osx.jar", "sha1": "2", "size": 1, "url": "https://libs.example/osx.jar"},
      "natives-windows": {"path": "windows.jar", "sha1": "3", "size": 1, "url": "https://libs.example/windows.jar"}}},
  "natives": {"linux": "natives-linux", "osx": "natives-osx", "windows": "natives-windows"}
})";

TEST(SelectLibraryArtifact, TableForEverySystem) {
    struct Case {
        std::string_view library;
        OsName os;
        // `selected->artifact.path` is compared with this optional directly, and such a comparison
        // holds only if a value is present and equal.
        std::optional<std::string> path;  // none: nothing selected
        bool native;
    };
    // Windows is mapped to `natives-windows`, but no classifier of that name exists, so the plain
    // artifact is used and is not native. Osx has no mapping at all and ends at the same artifact.
    const std::string no_windows_classifier = R"({"name": "a:b:1",
        "downloads": {"artifact": {"path": "plain.jar", "sha1": "0", "size": 1, "url": "u"},
                      "classifiers": {"natives-linux": {"path": "linux.jar", "sha1": "1", "size": 1, "url": "u"}}},
        "natives": {"linux": "natives-linux", "windows": "natives-windows"}})";
    const std::string natives_only = R"({"name": "a:b:1",
        "downloads": {"classifiers": {"natives-linux": {"path": "linux.jar", "sha1": "1", "size": 1, "url": "u"}}},
        "natives": {"linux": "natives-linux", "windows": "natives-windows"}})";
    // The osx classifier exists and is mapped, yet nothing is selected there: the rules are judged
    // before any file is looked for.
    const std::string denied_on_osx = R"({"name": "a:b:1", "rules": [{"action": "allow"},
        {"action": "disallow", "os": {"name": "osx"}}],
        "downloads": {"artifact": {"path": "plain.jar", "sha1": "0", "size": 1, "url": "u"},
                      "classifiers": {"natives-osx": {"path": "osx.jar", "sha1": "1", "size": 1, "url": "u"}}},
        "natives": {"osx": "natives-osx"}})";
    // The name ends in `natives-linux`, but the file is the ordinary artifact. `native` is
    // therefore false: the flag follows from the use of a classifier, not from the name.
    const std::string modern_linux_natives = R"({"name": "org.lwjgl:lwjgl:3.3.1:natives-linux",
        "downloads": {"artifact": {"path": "lwjgl-natives-linux.jar", "sha1": "0", "size": 1, "url": "u"}},
        "rules": [{"action": "allow", "os": {"name": "linux"}}]})";
    const std::string empty_rules = R"({"name": "a:b:1", "rules": [],
        "downloads": {"artifact": {"path": "plain.jar", "sha1": "0", "size": 1, "url": "u"}}})";
    // The `library` views point into the strings above, which must live as long as this table.
    const std::vector<Case> cases = {
        {kClassifierLibrary, OsName::windows, "windows.jar", true},
        {kClassifierLibrary, OsName::linux, "linux.jar", true},
        {kClassifierLibrary, OsName::osx, "osx.jar", true},
        {no_windows_classifier, OsName::windows, "plain.jar", false},
        {no_windows_classifier, OsName::osx, "plain.jar", false},
        {no_windows_classifier, OsName::linux, "linux.jar", true},
        {natives_only, OsName::windows, std::nullopt, false},
        {natives_only, OsName::linux, "linux.jar", true},
        {denied_on_osx, OsName::osx, std::nullopt, false},
        {denied_on_osx, OsName::windows, "plain.jar", false},
        {modern_linux_natives, OsName::linux, "lwjgl-natives-linux.jar", false},
        {modern_linux_natives, OsName::windows, std::nullopt, false},
        {empty_rules, OsName::osx, "plain.jar", false},
        {R"({"name": "a:b:1"})", OsName::windows, std::nullopt, false},
        {R"({"name": "a:b:1", "natives": {"windows": "natives-windows"}})", OsName::windows, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto selected = select_library_artifact(library_from(c.library), c.os);
        SCOPED_TRACE(std::string(os_name_text(c.os)) + " " + std::string(c.library));
        // Ends the test on a mismatch, so the code below dereferences `selected` only in rows
        // where a file was expected and found.
        ASSERT_EQ(selected.has_value(), c.path.has_value());
        if (!selected) continue;
        EXPECT_EQ(selected->artifact.path, c.path);
        EXPECT_EQ(selected->native, c.native);
    }
}

TEST(SelectLibraryArtifact, ArchitectureRuleOnNativeLibraries) {
    // The library's own rules never drop it for its `arch`: only the OS name decides.
    const auto arm = library_from(R"({"name": "org.lwjgl:lwjgl:3.3.1:natives-macos-arm64",
        "downloads": {"artifact": {"path": "arm.jar", "sha1": "0", "size": 1, "url": "u"}},
        "rules": [{"action": "allow", "os": {"name": "osx", "arch": "arm64"}}]})");
    // The machine's architecture is not an argument, so the arm64 jar is selected for osx whatever
    // the processor.
    EXPECT_TRUE(select_library_artifact(arm, OsName::osx));
    EXPECT_FALSE(select_library_artifact(arm, OsName::windows));
    const auto x86_only = library_from(R"({"name": "org.example:x86:1.0",
        "downloads": {"artifact": {"path": "x86.jar", "sha1": "0", "size": 1, "url": "u"}},
        "rules": [{"action": "allow", "os": {"arch": "x86"}}]})");
    EXPECT_TRUE(select_library_artifact(x86_only, OsName::linux));
}

TEST(ResolveMavenPath, Table) {
    // The dots of the group become slashes, while those of the artifact and version stay:
    // `net.x:lib.core:1.2.3` gives `net/x/lib.core/1.2.3/lib.core-1.2.3.jar`. An empty fourth part
    // adds no suffix and a fifth is ignored. With fewer than three parts no file name is built, so
    // `a:b` is just `a/b`. `::` has three empty parts, which leaves the bare separators
    // `///-.jar`. An `@jar` is not split off and stays in the version.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"com.example:lib:1.0", "com/example/lib/1.0/lib-1.0.jar"},
        {"com.example:lib:1.0:natives-windows", "com/example/lib/1.0/lib-1.0-natives-windows.jar"},
        {"com.example:lib:1.0:natives-linux", "com/example/lib/1.0/lib-1.0-natives-linux.jar"},
        {"com.example:lib:1.0:natives-macos-arm64", "com/example/lib/1.0/lib-1.0-natives-macos-arm64.jar"},
        {"com.example:lib:1.0:", "com/example/lib/1.0/lib-1.0.jar"},
        {"g.h:a:v:c:extra", "g/h/a/v/a-v-c.jar"},
        {"net.x:lib.core:1.2.3", "net/x/lib.core/1.2.3/lib.core-1.2.3.jar"},
        {"a:b", "a/b"},
        {"plain", "plain"},
        {"", ""},
        {"org.ow2:asm:9.5@jar", "org/ow2/asm/9.5@jar/asm-9.5@jar.jar"},
        {"::", "///-.jar"},
    };
    for (const auto& [coordinate, path] : cases) EXPECT_EQ(resolve_maven_path(coordinate), path) << coordinate;
}

}  // namespace
}  // namespace tarnwick::game
