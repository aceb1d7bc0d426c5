// SHA-1 and SHA-512 digests as lower-case hexadecimal text, and the comparison the cache uses.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

enum class DigestAlgorithm { sha1, sha512 };

// "sha1" or "sha512".
std::string_view digest_algorithm_name(DigestAlgorithm algorithm);

// The digest a file or download must have.
struct ExpectedDigest {
    DigestAlgorithm algorithm = DigestAlgorithm::sha1;
    std::string hex;  // as the metadata gives it; compared ignoring ASCII case
};

// Lower-case hexadecimal form of raw bytes.
std::string to_hex(std::string_view bytes);

// Whether a digest in hexadecimal text equals another, ignoring ASCII case. Texts of different
// lengths never match, so an empty or truncated expected digest never accepts a file.
bool hex_digest_equal(std::string_view a, std::string_view b);

// A digest fed piece by piece, for bodies that are hashed while they stream to disk.
class DigestStream {
public:
    explicit DigestStream(DigestAlgorithm algorithm);
    ~DigestStream();
    DigestStream(DigestStream&&) noexcept;
    DigestStream& operator=(DigestStream&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything fed so far, in lower-case hexadecimal. Ends the stream.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes);
std::string sha1_hex(std::string_view bytes);
std::string sha512_hex(std::string_view bytes);

}  // namespace tarnwick
