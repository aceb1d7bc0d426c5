// Every outside service's address and the user agent's contact address, in one record. The
// shipped launcher uses the defaults (it reads no configuration); tests and the developer tool
// point the addresses at fakes on 127.0.0.1 and the data folder at a temporary one.
// A base address never ends in "/": callers append their own paths.
#pragma once

#include <filesystem>
#include <string>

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
    std::filesystem::path dataDir;
};

}  // namespace tarnwick
