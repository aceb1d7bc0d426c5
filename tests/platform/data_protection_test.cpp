/*
 * Seals secrets into base64 text with a key from an ordered list of key stores, opens them again,
 * and checks what is refused along the way. Stores held in memory, with a fixed key or a fixed
 * error, exercise the sealed format and the order of the stores, while key files in a temporary
 * folder exercise how a key is made, kept, shared between threads and refused. Two base64 helpers
 * call OpenSSL directly, so a test can take a sealed value apart, change one byte and encode it
 * again. The last two tests check the store list built for a user, with and without a session bus
 * address.
 */
#include <sys/stat.h>

#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/data_protection.hpp"
#include "platform/linux/data_protection_linux.hpp"
#include "support.hpp"

namespace tarnwick::platform {
namespace {

using tarnwick::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

SecretKey key_of(unsigned char fill) {
    SecretKey key;
    key.fill(fill);
    return key;
}

// Both functions hand out the same key, so sealing and opening agree. The first returns an
// optional because a store may be reachable and yet hold no key.
KeyStore fixed_store(SecretKey key) {
    return {"fixed", [key]() -> Result<std::optional<SecretKey>> { return key; },
            [key]() -> Result<SecretKey> { return key; }};
}

// Both functions fail with the given text, which lets a test look for that text in the combined
// error.
KeyStore failing_store(std::string why) {
    return {"failing", [why]() -> Result<std::optional<SecretKey>> { return fail(why); },
            [why]() -> Result<SecretKey> { return fail(why); }};
}

// Four characters for every started group of three bytes: 29 bytes give 4 * (31 / 3) = 40.
// EVP_EncodeBlock also writes a NUL after the text without counting it, and that lands on the
// string's own terminator.
std::string raw_base64(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                                         static_cast<int>(bytes.size()))));
    return text;
}

// Expects complete, valid base64, as the decoder's result is not looked at. EVP_DecodeBlock counts
// padding as zero bytes, so these are cut off by hand: 40 characters ending in one "=" decode to
// 30 bytes, of which 29 are kept.
std::string raw_bytes(std::string_view base64) {
    std::string bytes(base64.size() / 4 * 3, '\0');
    EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                    reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
    bytes.resize(bytes.size() - (base64.ends_with("==") ? 2 : base64.ends_with('=') ? 1 : 0));
    return bytes;
}

TEST(DataProtection, SealedValuesOpenAgainAndDifferEachTime) {
    const KeyStores keys{fixed_store(key_of(7))};
    // Besides a token-like text, the values cover an empty secret, one with a NUL inside (the
    // explicit length carries it past the NUL) and a long one.
    for (std::string text : {std::string("eyJhbGciOi.refresh-token"), std::string(),
                             std::string("caf\xC3\xA9 \0 bytes", 12), std::string(100000, 'x')}) {
        auto first = protect_secret(text, keys);
        auto second = protect_secret(text, keys);
        ASSERT_TRUE(first.has_value()) << first.error();
        ASSERT_TRUE(second.has_value()) << second.error();
        EXPECT_NE(*first, *second);  // a fresh nonce each time
        // An empty needle would be found at position 0, so the empty secret looks for a byte that
        // base64 text cannot contain.
        EXPECT_EQ(first->find(text.empty() ? "\x01" : text.substr(0, 8)), std::string::npos);
        EXPECT_EQ(unprotect_secret(*first, keys), text);
        EXPECT_EQ(unprotect_secret(*second, keys), text);
        // One version byte, a 12-byte nonce, ciphertext as long as the text and a 16-byte tag. An
        // empty secret therefore still takes 29 bytes.
        EXPECT_EQ(raw_bytes(*first).size(), 1 + 12 + text.size() + 16);
        EXPECT_EQ(raw_bytes(*first)[0], '\x01');
    }
}

TEST(DataProtection, DamagedSealsAreRefused) {
    const KeyStores keys{fixed_store(key_of(7))};
    const std::string good = *protect_secret("the token", keys);
    const std::string bytes = raw_bytes(good);
    // Flips the lowest bit of one byte and encodes the result again, so the base64 stays valid and
    // only the content is wrong. At index 0 this turns version 1 into 0, the number the error
    // names.
    auto flipped = [&](std::size_t at) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        return raw_base64(changed);
    };
    struct Case {
        const char* name;
        std::string sealed;
        std::string error;
    };
    // The nine-byte text seals to 38 bytes: version at 0, nonce at 1 to 12, ciphertext at 13 to
    // 21, tag at 22 to 37. Cutting to 28 bytes is one below the minimum of 29 and is reported as
    // cut short, while dropping only the last byte leaves 37, which passes as long enough and
    // fails as damaged. The URL-safe case keeps the original length, so only its alphabet is
    // wrong.
    const Case cases[] = {
        {"a token in the clear", "M.C507_BAY.2.U.refresh", "unprotect secret: not a sealed value"},
        {"empty", "", "unprotect secret: not a sealed value"},
        {"base64 with a line break", good.substr(0, 8) + "\n" + good.substr(8), "unprotect secret: not a sealed value"},
        {"base64 without its padding", raw_base64(bytes + "x").substr(0, raw_base64(bytes + "x").size() - 1),
         "unprotect secret: not a sealed value"},
        {"padding inside", "AAAA=AAA", "unprotect secret: not a sealed value"},
        {"URL-safe alphabet", std::string(good.size() - 4, '-') + "AAAA", "unprotect secret: not a sealed value"},
        {"cut short below nonce and tag", raw_base64(bytes.substr(0, 28)),
         "unprotect secret: the sealed value is cut short"},
        {"version only", raw_base64(bytes.substr(0, 1)), "unprotect secret: the sealed value is cut short"},
        {"unknown version", flipped(0), "unprotect secret: unknown seal version 0"},
        {"nonce changed", flipped(1), "unprotect secret: the sealed value is damaged or was sealed with another key"},
        {"ciphertext changed", flipped(14),
         "unprotect secret: the sealed value is damaged or was sealed with another key"},
        {"tag changed", flipped(bytes.size() - 1),
         "unprotect secret: the sealed value is damaged or was sealed with another key"},
        {"last byte dropped", raw_base64(bytes.substr(0, bytes.size() - 1)),
         "unprotect secret: the sealed value is damaged or was sealed with another key"},
        {"byte added", raw_base64(bytes + "x"),
         "unprotect secret: the sealed value is damaged or was sealed with another key"},
    };
    for (const auto& c : cases) {
        auto opened = unprotect_secret(c.sealed, keys);
        ASSERT_FALSE(opened.has_value()) << c.name << ": opened as " << *opened;
        EXPECT_EQ(opened.error(), c.error) << c.name;
    }
    // A wrong key gives the same message as a damaged value, so a caller cannot tell the two
    // apart.
    auto other_key = unprotect_secret(good, {fixed_store(key_of(8))});
    ASSERT_FALSE(other_key.has_value());
    EXPECT_EQ(other_key.error(), "unprotect secret: the sealed value is damaged or was sealed with another key");
}

TEST(DataProtection, StoresAreTriedInOrder) {
    const std::string sealed_by_second = *protect_secret("t", {fixed_store(key_of(2))});

    // Protecting passes over a store that cannot give a key.
    auto sealed = protect_secret("t", {failing_store("bus down"), fixed_store(key_of(2))});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    // Opening with the second store's key alone shows which key did the sealing.
    EXPECT_EQ(unprotect_secret(*sealed, {fixed_store(key_of(2))}), "t");

    // Opening tries every store's key: a value sealed while the first store was away opens.
    EXPECT_EQ(unprotect_secret(sealed_by_second, {fixed_store(key_of(1)), fixed_store(key_of(2))}), "t");
    EXPECT_EQ(unprotect_secret(sealed_by_second, {failing_store("bus down"), fixed_store(key_of(2))}), "t");

    // When no store gives a key, the reasons are joined with "; " in the order of the stores.
    auto none = protect_secret("t", {failing_store("bus down"), failing_store("disk full")});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "protect secret: no key: bus down; disk full");
    auto unopened = unprotect_secret(sealed_by_second, {failing_store("bus down")});
    ASSERT_FALSE(unopened.has_value());
    EXPECT_EQ(unopened.error(), "unprotect secret: no key: bus down");
}

// Uses lstat, so a symbolic link would be reported itself and not its target. The mask drops the
// file type and keeps the permission, set-id and sticky bits.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(DataProtection, KeyFileIsMadePrivateOnceAndReused) {
    TempDir data;
    const auto file = key_file_path(data.path());
    EXPECT_EQ(file, data.path() / "keys" / "data-protection.key");

    // Opening never makes a key.
    auto before = unprotect_secret(*protect_secret("t", {fixed_store(key_of(1))}), {key_file_store(file)});
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error(), "unprotect secret: no key to open it with");
    EXPECT_FALSE(std::filesystem::exists(file));

    auto sealed = protect_secret("token", {key_file_store(file)});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_EQ(mode_of(file), 0600);
    EXPECT_EQ(mode_of(file.parent_path()), 0700);
    const std::string key_text = tarnwick::testing::read_file(file);
    // 64 digits and a newline.
    EXPECT_EQ(key_text.size(), 65u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);  // no leftovers

    // A later run finds the same key.
    EXPECT_EQ(unprotect_secret(*sealed, {key_file_store(file)}), "token");
    // Sealing again must find the existing key; the comparison below would show a file written
    // anew with another key.
    ASSERT_TRUE(protect_secret("again", {key_file_store(file)}).has_value());
    EXPECT_EQ(tarnwick::testing::read_file(file), key_text);
}

TEST(DataProtection, UnsafeOrDamagedKeyFilesAreRefused) {
    TempDir data;
    const auto file = key_file_path(data.path());
    // Sealing makes the good key file, whose text the cases below put back, alter or shorten.
    const auto sealed = *protect_secret("token", {key_file_store(file)});
    const std::string key_text = tarnwick::testing::read_file(file);

    // The explicit chmod gives the file exactly this mode, whatever the umask is.
    auto write_key_file = [&](const std::filesystem::path& where, std::string_view text, mode_t mode) {
        tarnwick::testing::write_file(where, text);
        chmod(where.c_str(), mode);
    };
    struct Case {
        const char* name;
        std::function<void()> make;  // puts something in the key file's place
        std::string error_part;
    };
    // Each case spoils one thing. The upper-case text has the right length, and the link's target
    // has the good key and mode 0600, so only the letter case and the link itself can be the
    // cause. The good file comes first to show that a file written this way is accepted.
    const Case cases[] = {
        {"the good file", [&] { write_key_file(file, key_text, 0600); }, ""},
        {"readable by the group", [&] { write_key_file(file, key_text, 0640); }, "may be read by other users"},
        {"writable by others", [&] { write_key_file(file, key_text, 0602); }, "may be read by other users"},
        {"damaged content", [&] { write_key_file(file, "zz" + key_text.substr(2), 0600); }, "is damaged"},
        {"cut short", [&] { write_key_file(file, key_text.substr(0, 40), 0600); }, "is damaged"},
        {"upper-case digits", [&] { write_key_file(file, std::string(64, 'A') + "\n", 0600); }, "is damaged"},
        {"a symbolic link",
         [&] {
             write_key_file(data.path() / "elsewhere", key_text, 0600);
             std::filesystem::create_symlink(data.path() / "elsewhere", file);
         },
         "open"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        // Clears the place for the next case, since creating a link or folder fails where
        // something exists. For a link this removes the link and leaves its target.
        std::filesystem::remove(file);
        c.make();
        auto opened = unprotect_secret(sealed, {key_file_store(file)});
        if (c.error_part.empty()) {
            EXPECT_EQ(opened, "token") << c.name;
            continue;
        }
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_THAT(opened.error(), HasSubstr(c.error_part)) << c.name;
        // Nor is it replaced by a new key: values sealed with the old one would be lost.
        EXPECT_FALSE(protect_secret("x", {key_file_store(file)}).has_value()) << c.name;
    }
}

TEST(DataProtection, APlantedKeyFileAnswersAtOnce) {
    // A FIFO would block an ordinary open until a writer comes; a link to /dev/zero never ends.
    TempDir data;
    const auto file = key_file_path(data.path());
    const auto sealed = *protect_secret("token", {key_file_store(file)});
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
        std::filesystem::remove(file);
        if (fifo) {
            // Mode 0600 rules out the permissions as the reason for the refusal.
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", file);
        }
        // The outer value tells whether the call finished in time, the inner one whether the
        // secret opened.
        auto opened = tarnwick::testing::finishes_within(std::chrono::seconds(10), [&] {
            return unprotect_secret(sealed, {key_file_store(file)});
        });
        ASSERT_TRUE(opened.has_value()) << "the key file's read blocked";
        ASSERT_FALSE(opened->has_value());
        EXPECT_THAT(opened->error(),
                    HasSubstr(fmt::format("key file \"{}\": open: not a regular file", file.string())));
        // Sealing looks at the key file too, so it needs the same time limit.
        auto sealing = tarnwick::testing::finishes_within(std::chrono::seconds(10),
                                                          [&] { return protect_secret("x", {key_file_store(file)}); });
        ASSERT_TRUE(sealing.has_value()) << "the key file's read blocked";
        EXPECT_FALSE(sealing->has_value()) << "a new key would lose what the old one sealed";
    }
}

TEST(DataProtection, ThreadsMakingTheFirstKeyAtOnceShareOne) {
    TempDir data;
    const auto file = key_file_path(data.path());
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> sealed(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < sealed.size(); ++i) {
            // The index is captured by value because the loop goes on changing it. A failure
            // becomes an empty string, which does not open and so shows up in the check below. The
            // threads are joined at the end of the enclosing block, before the results are read.
            threads.emplace_back([&, i] { sealed[i] = protect_secret("shared", {key_file_store(file)}).value_or(""); });
        }
    }
    // Opens with the key that ended up on disk; a value sealed with any other key would fail here.
    for (const auto& value : sealed) EXPECT_EQ(unprotect_secret(value, {key_file_store(file)}), "shared");
}

TEST(DataProtection, UserStoresWithoutADesktopSessionUseTheKeyFile) {
    TempDir data;
    // Replaces the environment lookup and finds no variable at all, so the list holds the key file
    // alone.
    auto no_bus = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    auto stores = user_key_stores(data.path(), no_bus);
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_THAT(stores[0].name, StartsWith("key file"));
    auto sealed = protect_secret("t", stores);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_TRUE(std::filesystem::exists(key_file_path(data.path())));
}

TEST(DataProtection, AnUnreachableSecretServiceFailsAndTheKeyFileServes) {
    // A bus address that leads nowhere: the lookup must fail rather than hang, and never reach
    // the real keyring of whoever runs the tests.
    TempDir data;
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    const std::string address = "unix:path=" + (data.path() / "no-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    auto stores = user_key_stores(data.path());
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[0].name, "Secret Service");
    // The results of these three calls are kept and checked only after the variable is restored,
    // since a failing ASSERT leaves the test at once.
    auto found = stores[0].find();
    auto sealed = protect_secret("t", stores);
    // Opens only if sealing worked, as a failed result has no value to read.
    auto opened = sealed ? unprotect_secret(*sealed, stores) : Result<std::string>(fail("not sealed"));
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");

    // An error, not an empty optional: the service could not be asked, which differs from having
    // no key.
    ASSERT_FALSE(found.has_value());
    EXPECT_THAT(found.error(), StartsWith("Secret Service: "));
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_EQ(opened, "t");
}

}  // namespace
}  // namespace tarnwick::platform
