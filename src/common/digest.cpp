/*
 * Computes SHA-1 and SHA-512 through OpenSSL's EVP interface and renders the result as text. A
 * DigestStream owns one context, which the constructor sets up, update feeds and finish_hex reads
 * out; digest_hex runs these steps over a single text. A finished stream takes no more bytes, and
 * a moved-from one has no state to work on.
 */
#include "common/digest.hpp"

#include <array>
#include <exception>

#include <openssl/evp.h>

#include "common/ascii.hpp"

namespace tarnwick {

std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Read as unsigned, since a negative char would give a negative index after the shift. The
    // byte 0xA7 becomes "a7".
    for (unsigned char byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

bool hex_digest_equal(std::string_view a, std::string_view b) { return equal_ignoring_ascii_case(a, b); }

struct DigestStream::State {
    EVP_MD_CTX* context = nullptr;
    // Freeing a null context does nothing, so this also holds before one is assigned.
    ~State() { EVP_MD_CTX_free(context); }
};

DigestStream::DigestStream(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    const EVP_MD* md = algorithm == DigestAlgorithm::sha1 ? EVP_sha1() : EVP_sha512();
    // Only allocation can fail here; without a context no digest can be made at all.
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, md, nullptr) != 1) {
        std::terminate();
    }
}

// Defaulted here, where State is complete, because unique_ptr must be able to delete it.
DigestStream::~DigestStream() = default;
DigestStream::DigestStream(DigestStream&&) noexcept = default;
DigestStream& DigestStream::operator=(DigestStream&&) noexcept = default;

void DigestStream::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

std::string DigestStream::finish_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    // Only the first length bytes are the digest: 20 for SHA-1 (40 characters), 64 for SHA-512
    // (128 characters).
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

std::string_view digest_algorithm_name(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::sha512 ? "sha512" : "sha1";
}

std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes) {
    DigestStream stream(algorithm);
    stream.update(bytes);
    return stream.finish_hex();
}

std::string sha1_hex(std::string_view bytes) { return digest_hex(DigestAlgorithm::sha1, bytes); }
std::string sha512_hex(std::string_view bytes) { return digest_hex(DigestAlgorithm::sha512, bytes); }

}  // namespace tarnwick
