// A tiny game built with the JDK for the launch tests: its main class prints its working folder,
// its arguments, a line from a library class (proving the class path), a stderr line, a CRLF line
// and a line with a byte that is not UTF-8; then it exits with the code named in "mode.txt" in its
// working folder, or waits to be stopped when that file says "wait". It also writes its arguments
// to "args.txt" there, one a line: the console masks the token, the file shows what it got.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "support.hpp"

namespace tarnwick::testing {

inline constexpr const char* kGameMainClass = "tarnwick.testgame.Main";
inline constexpr const char* kLibraryLine = "library says hello";

inline constexpr const char* kLoaderMainClass = "tarnwick.testloader.Knot";

struct GameJars {
    std::filesystem::path client;   // the main class
    std::filesystem::path library;  // the class the main class calls
    std::filesystem::path loader;   // a mod loader's main class, which prints a line and starts the game
};

inline const char* game_source() {
    return R"(package tarnwick.testgame;

import java.nio.file.Files;
import java.nio.file.Path;

public class Main {
    public static void main(String[] args) throws Exception {
        System.out.println("cwd=" + System.getProperty("user.dir"));
        Files.write(Path.of("args.txt"), java.util.List.of(args));
        for (String arg : args) System.out.println("arg=" + arg);
        System.out.println(tarnwick.testlib.Greeting.text());
        System.err.println("to stderr");
        System.err.flush();
        System.out.write("crlf line\r\n".getBytes("UTF-8"));
        System.out.write(new byte[] {'b', 'a', 'd', ' ', (byte) 0xff, ' ', 'b', 'y', 't', 'e', '\n'});
        System.out.flush();
        String mode = "0";
        Path modeFile = Path.of("mode.txt");
        if (Files.exists(modeFile)) mode = Files.readString(modeFile).trim();
        if (mode.equals("wait")) {
            System.out.println("waiting");
            System.out.flush();
            while (true) Thread.sleep(60000);
        }
        System.out.println("exiting " + mode);
        System.out.flush();
        System.exit(Integer.parseInt(mode));
    }
}
)";
}

inline const char* library_source() {
    return R"(package tarnwick.testlib;

public class Greeting {
    public static String text() { return "library says hello"; }
}
)";
}

inline const char* loader_source() {
    return R"(package tarnwick.testloader;

public class Knot {
    public static void main(String[] args) throws Exception {
        System.out.println("loader " + System.getProperty("tarnwick.loader"));
        tarnwick.testgame.Main.main(args);
    }
}
)";
}

inline void run_tool(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Built once per test program, in a folder that lives as long as the program.
inline const GameJars& game_jars() {
    static TempDir folder;
    static const GameJars jars = [] {
        const auto root = folder.path();
        write_file(root / "src/tarnwick/testgame/Main.java", game_source());
        write_file(root / "src/tarnwick/testlib/Greeting.java", library_source());
        write_file(root / "src/tarnwick/testloader/Knot.java", loader_source());
        run_tool(
            fmt::format("javac -d '{0}/classes' '{0}/src/tarnwick/testgame/Main.java' "
                        "'{0}/src/tarnwick/testlib/Greeting.java' '{0}/src/tarnwick/testloader/Knot.java'",
                        root.string()));
        run_tool(fmt::format("jar cf '{0}/client.jar' -C '{0}/classes' tarnwick/testgame", root.string()));
        run_tool(fmt::format("jar cf '{0}/library.jar' -C '{0}/classes' tarnwick/testlib", root.string()));
        run_tool(fmt::format("jar cf '{0}/loader.jar' -C '{0}/classes' tarnwick/testloader", root.string()));
        return GameJars{root / "client.jar", root / "library.jar", root / "loader.jar"};
    }();
    return jars;
}

}  // namespace tarnwick::testing
