// Every outside service's address and the user agent's contact address, in one record. The
// shipped launcher uses the defaults (it reads no configuration); tests and the developer tool
// point the addresses at fakes on 127.0.0.1 and the data folder at a temporary one.
// A base address never ends in "/": callers append their own paths.
#pragma once

#include <filesystem>
#include <string>

#include "json/record.hpp"

namespace tarnwick {

struct Settings {
    std::string gameMetaBase = "https://piston-meta.mojang.com";
    std::string gameAssetsBase = "https://resources.download.minecraft.net";
    std::string gameLibrariesBase = "https://libraries.minecraft.net";
    std::string fabricMetaBase = "https://meta.fabricmc.net/v2";
    std::string quiltMetaBase = "https://meta.quiltmc.org/v3";
    std::string quiltMavenBase = "https://maven.quiltmc.org/repository/release";
    std::string forgeMavenBase = "https://maven.minecraftforge.net";
    std::string neoforgeMavenBase = "https://maven.neoforged.net";
    std::string mavenCentralBase = "https://repo1.maven.org/maven2";
    std::string modrinthApiBase = "https://api.modrinth.com/v2";
    std::string modrinthFileHost = "cdn.modrinth.com";
    std::string msIdentityBase = "https://login.microsoftonline.com";
    std::string xblAuthBase = "https://user.auth.xboxlive.com";
    std::string xstsAuthBase = "https://xsts.auth.xboxlive.com";
    std::string mcServicesBase = "https://api.minecraftservices.com";
    std::string xblRelyingPartyHost = "auth.xboxlive.com";
    std::string msClientId = "5e7a19c3f08d26b4";
    std::string contactEmail = TARNWICK_CONTACT_EMAIL;
    // The launcher data folder; empty means the platform's own (see launcher_data_dir).
    std::string dataDir;
};

constexpr auto describe_json(const Settings*) {
    using R = Settings;
    return json::record<R>(
        "Settings", json::with_default("gameMetaBase", &R::gameMetaBase),
        json::with_default("gameAssetsBase", &R::gameAssetsBase),
        json::with_default("gameLibrariesBase", &R::gameLibrariesBase),
        json::with_default("fabricMetaBase", &R::fabricMetaBase),
        json::with_default("quiltMetaBase", &R::quiltMetaBase),
        json::with_default("quiltMavenBase", &R::quiltMavenBase),
        json::with_default("forgeMavenBase", &R::forgeMavenBase),
        json::with_default("neoforgeMavenBase", &R::neoforgeMavenBase),
        json::with_default("mavenCentralBase", &R::mavenCentralBase),
        json::with_default("modrinthApiBase", &R::modrinthApiBase),
        json::with_default("modrinthFileHost", &R::modrinthFileHost),
        json::with_default("msIdentityBase", &R::msIdentityBase), json::with_default("xblAuthBase", &R::xblAuthBase),
        json::with_default("xstsAuthBase", &R::xstsAuthBase), json::with_default("mcServicesBase", &R::mcServicesBase),
        json::with_default("xblRelyingPartyHost", &R::xblRelyingPartyHost),
        json::with_default("msClientId", &R::msClientId), json::with_default("contactEmail", &R::contactEmail),
        json::with_default("dataDir", &R::dataDir));
}

// The launcher data folder: the setting when given, else the platform's roaming application
// data folder (else the user profile, else the working folder) joined with "Tarnwick Launcher".
std::filesystem::path launcher_data_dir(const Settings& settings);

}  // namespace tarnwick
