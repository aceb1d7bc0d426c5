// A fake Forge/NeoForge installer built with the JDK, and the loader it installs.
//
// `java -jar installer.jar --installClient <cache>` checks its arguments and the seeded
// launcher_profiles.json, appends a line to <cache>/fake-installer-runs.txt, prints 15 lines to
// standard output and 10 to standard error, then acts on "mode" in
// <cache>/fake-installer.properties: "fail" exits 1, "hang" writes its pid to
// <cache>/fake-installer.pid and sleeps, "nowrite" exits 0 without writing anything, "halfway"
// installs and then, its version description written, writes its pid and sleeps; anything else
// installs. Installing writes the loader's boot jar into the libraries folder itself and the
// version description (named after its own jar: forge-<mc>-<v>-installer.jar gives
// <mc>-forge-<v>, neoforge-<v>-installer.jar gives neoforge-<v>) with: the boot class as main
// class; the extra library with its path, its address under "maven" of the properties file and
// its SHA-1; the boot jar with an empty address; JVM arguments behind OS rules and with the
// library folder and class path separator placeholders; game arguments; minecraftArguments with
// odd white space.
//
// The boot class prints "<loader> boot on <os>", whether every entry of the module path it was
// given exists, the extra library's line, then starts the test game.
#pragma once

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "game_jar.hpp"
#include "support.hpp"

namespace tarnwick::testing {

inline constexpr const char* kForgeBootClass = "tarnwick.testforge.Boot";
inline constexpr const char* kForgeExtraLine = "forge extra library says hello";
inline constexpr const char* kForgeExtraPath = "tarnwick/test/forge-extra/1.0/forge-extra-1.0.jar";
inline constexpr const char* kForgeBootPath = "tarnwick/test/forge-boot/1.0/forge-boot-1.0.jar";

struct ForgeJars {
    std::filesystem::path installer;
    std::filesystem::path extra;  // the library the launcher downloads
    std::filesystem::path boot;   // the library the installer writes itself
};

inline const char* forge_boot_source() {
    return R"JAVA(package tarnwick.testforge;

import java.io.File;

public class Boot {
    public static void main(String[] args) throws Exception {
        System.out.println(System.getProperty("tarnwick.loader") + " boot on " + System.getProperty("tarnwick.os"));
        String missing = "";
        if (!new File(System.getProperty("libraryDirectory")).isDirectory()) missing += " libraryDirectory";
        for (String entry : System.getProperty("tarnwick.modulePath").split(File.pathSeparator)) {
            if (!new File(entry).isFile()) missing += " " + entry;
        }
        System.out.println(missing.isEmpty() ? "module path ok" : "module path missing" + missing);
        System.out.println(Extra.text());
        tarnwick.testgame.Main.main(args);
    }
}
)JAVA";
}

inline const char* forge_extra_source() {
    return R"JAVA(package tarnwick.testforge;

public class Extra {
    public static String text() { return "forge extra library says hello"; }
}
)JAVA";
}

inline const char* fake_installer_source() {
    return R"JAVA(package tarnwick.fakeinstaller;

import java.io.InputStream;
import java.io.Reader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.security.MessageDigest;
import java.util.Properties;

public class Installer {
    static byte[] resource(String name) throws Exception {
        try (InputStream in = Installer.class.getResourceAsStream("/" + name)) {
            return in.readAllBytes();
        }
    }

    static String sha1(byte[] bytes) throws Exception {
        StringBuilder hex = new StringBuilder();
        for (byte b : MessageDigest.getInstance("SHA-1").digest(bytes)) hex.append(String.format("%02x", b));
        return hex.toString();
    }

    static String library(String name, String path, String url, byte[] bytes) throws Exception {
        return "{\"name\": \"" + name + "\", \"downloads\": {\"artifact\": {\"path\": \"" + path + "\", \"url\": \""
            + url + "\", \"sha1\": \"" + sha1(bytes) + "\", \"size\": " + bytes.length + "}}}";
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 2 || !args[0].equals("--installClient")) {
            System.err.println("usage: --installClient <folder>");
            System.exit(2);
        }
        Path cache = Path.of(args[1]);
        Path profiles = cache.resolve("launcher_profiles.json");
        if (!Files.isRegularFile(profiles) || !Files.readString(profiles).contains("\"profiles\"")) {
            System.err.println("launcher_profiles.json is missing");
            System.exit(3);
        }
        Properties settings = new Properties();
        try (Reader reader = Files.newBufferedReader(cache.resolve("fake-installer.properties"))) {
            settings.load(reader);
        }
        String mode = settings.getProperty("mode", "install");
        Files.writeString(cache.resolve("fake-installer-runs.txt"), "run\n", StandardOpenOption.CREATE,
                          StandardOpenOption.APPEND);
        for (int i = 1; i <= 15; i++) System.out.println("installing step " + i);
        System.out.flush();
        for (int i = 1; i <= 10; i++) System.err.println("installer note " + i);
        System.err.flush();
        if (mode.equals("fail")) System.exit(1);
        if (mode.equals("hang")) {
            Files.writeString(cache.resolve("fake-installer.pid"), Long.toString(ProcessHandle.current().pid()));
            while (true) Thread.sleep(60000);
        }
        if (mode.equals("nowrite")) return;

        String jar = Path.of(Installer.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                         .getFileName().toString();
        String release = jar.substring(0, jar.length() - "-installer.jar".length());
        String loader = release.startsWith("neoforge-") ? "neoforge" : "forge";
        String id = release;
        if (loader.equals("forge")) {
            String rest = release.substring("forge-".length());
            int dash = rest.indexOf('-');
            id = rest.substring(0, dash) + "-forge-" + rest.substring(dash + 1);
        }

        byte[] boot = resource("boot.jar");
        byte[] extra = resource("extra.jar");
        String bootPath = "tarnwick/test/forge-boot/1.0/forge-boot-1.0.jar";
        String extraPath = "tarnwick/test/forge-extra/1.0/forge-extra-1.0.jar";
        Path bootFile = cache.resolve("libraries").resolve(bootPath);
        Files.createDirectories(bootFile.getParent());
        Files.write(bootFile, boot);

        String modulePath = "${library_directory}/" + bootPath + "${classpath_separator}${library_directory}/" + extraPath;
        String json = "{\n"
            + "  \"id\": \"" + id + "\",\n"
            + "  \"inheritsFrom\": \"1.20.1\",\n"
            + "  \"type\": \"release\",\n"
            + "  \"mainClass\": \"tarnwick.testforge.Boot\",\n"
            + "  \"libraries\": [\n    "
            + library("tarnwick.test:forge-extra:1.0", extraPath, settings.getProperty("maven") + "/" + extraPath, extra)
            + ",\n    " + library("tarnwick.test:forge-boot:1.0", bootPath, "", boot) + "\n  ],\n"
            + "  \"arguments\": {\n"
            + "    \"game\": [\"--launchTarget\", \"" + loader + "client\"],\n"
            + "    \"jvm\": [\n"
            + "      {\"rules\": [{\"action\": \"allow\", \"os\": {\"name\": \"osx\"}}], \"value\": [\"-XstartOnFirstThread\"]},\n"
            + "      {\"rules\": [{\"action\": \"allow\", \"os\": {\"name\": \"linux\"}}], \"value\": \"-Dtarnwick.os=linux\"},\n"
            + "      {\"rules\": [{\"action\": \"allow\", \"os\": {\"name\": \"windows\"}}], \"value\": \"-Dtarnwick.os=windows\"},\n"
            + "      \"-DlibraryDirectory=${library_directory}\",\n"
            + "      \"-Dtarnwick.modulePath=" + modulePath + "\",\n"
            + "      \"-Dtarnwick.loader=" + loader + "\"\n"
            + "    ]\n"
            + "  },\n"
            + "  \"minecraftArguments\": \"  --tweakClass  tarnwick.Tweak\\t--fml.version " + id + " \"\n"
            + "}\n";
        Path version = cache.resolve("versions").resolve(id).resolve(id + ".json");
        Files.createDirectories(version.getParent());
        Files.writeString(version, json);
        if (mode.equals("halfway")) {
            Files.writeString(cache.resolve("fake-installer.pid"), Long.toString(ProcessHandle.current().pid()));
            while (true) Thread.sleep(60000);
        }
    }
}
)JAVA";
}

// Built once per test program.
inline const ForgeJars& forge_jars() {
    static TempDir folder;
    static const ForgeJars jars = [] {
        const auto root = folder.path();
        const auto game_classes = game_jars().client.parent_path() / "classes";
        write_file(root / "src/tarnwick/testforge/Boot.java", forge_boot_source());
        write_file(root / "src/tarnwick/testforge/Extra.java", forge_extra_source());
        write_file(root / "src/tarnwick/fakeinstaller/Installer.java", fake_installer_source());
        run_tool(
            fmt::format("javac -cp '{1}' -d '{0}/classes' '{0}/src/tarnwick/testforge/Boot.java' "
                        "'{0}/src/tarnwick/testforge/Extra.java' '{0}/src/tarnwick/fakeinstaller/Installer.java'",
                        root.string(), game_classes.string()));
        std::filesystem::create_directories(root / "resources");
        run_tool(fmt::format("jar cf '{0}/resources/boot.jar' -C '{0}/classes' tarnwick/testforge/Boot.class",
                             root.string()));
        run_tool(fmt::format("jar cf '{0}/resources/extra.jar' -C '{0}/classes' tarnwick/testforge/Extra.class",
                             root.string()));
        run_tool(
            fmt::format("jar cfe '{0}/installer.jar' tarnwick.fakeinstaller.Installer -C '{0}/classes' "
                        "tarnwick/fakeinstaller -C '{0}/resources' boot.jar -C '{0}/resources' extra.jar",
                        root.string()));
        return ForgeJars{root / "installer.jar", root / "resources/extra.jar", root / "resources/boot.jar"};
    }();
    return jars;
}

}  // namespace tarnwick::testing
