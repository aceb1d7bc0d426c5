#include "game/asset_objects.hpp"

#include <algorithm>
#include <optional>

#include "common/text.hpp"
#include "game/manifest.hpp"
#include "json/read.hpp"

namespace tarnwick::game {
namespace {

// A reader of the plain shape only: it answers "not plain" at the first thing it does not
// expect, and the index record then reads the text with its full rules and messages. So it
// never has to agree with them on anything but what it accepts.
class PlainIndexReader {
public:
    explicit PlainIndexReader(std::string_view in) : in_(in) {}

    std::optional<std::vector<AssetObjectEntry>> read() {
        std::vector<AssetObjectEntry> entries;
        bool objects = false, virtual_flag = false, resources_flag = false;
        if (!take('{')) return std::nullopt;
        do {
            std::string_view key;
            if (!string(key) || !take(':')) return std::nullopt;
            if (key == "objects" && !objects) {
                objects = true;
                if (!read_objects(entries)) return std::nullopt;
            } else if (key == "virtual" && !virtual_flag) {
                virtual_flag = true;
                if (!flag()) return std::nullopt;
            } else if (key == "map_to_resources" && !resources_flag) {
                resources_flag = true;
                if (!flag()) return std::nullopt;
            } else {
                return std::nullopt;
            }
        } while (take(','));
        if (!take('}')) return std::nullopt;
        skip_space();
        if (pos_ != in_.size() || !objects) return std::nullopt;
        return entries;
    }

private:
    bool read_objects(std::vector<AssetObjectEntry>& entries) {
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            AssetObjectEntry entry;
            if (!string(entry.name) || !take(':') || !take('{')) return false;
            bool hash = false, size = false;
            do {
                std::string_view key;
                if (!string(key) || !take(':')) return false;
                if (key == "hash" && !hash) {
                    hash = true;
                    if (!string(entry.hash)) return false;
                } else if (key == "size" && !size) {
                    size = true;
                    if (!integer(entry.size)) return false;
                } else {
                    return false;
                }
            } while (take(','));
            if (!take('}') || !hash || !size) return false;
            entries.push_back(entry);
        } while (take(','));
        return take('}');
    }

    void skip_space() {
        while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\n' || in_[pos_] == '\r' || in_[pos_] == '\t'))
            ++pos_;
    }

    bool take(char c) {
        skip_space();
        if (pos_ == in_.size() || in_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // Valid UTF-8 without an escape or a control character: the bytes between the quotes are
    // the text.
    bool string(std::string_view& out) {
        if (!take('"')) return false;
        const std::size_t start = pos_;
        unsigned char high = 0;
        for (; pos_ < in_.size(); ++pos_) {
            const unsigned char c = static_cast<unsigned char>(in_[pos_]);
            if (c == '"') {
                out = in_.substr(start, pos_ - start);
                ++pos_;
                return (high & 0x80) == 0 || is_valid_utf8(out);
            }
            if (c < 0x20 || c == '\\') return false;
            high |= c;
        }
        return false;
    }

    // Digits only, no leading zero, at most 19 of them (so always within 64 bits), and not the
    // start of a fraction or exponent.
    bool integer(std::uint64_t& out) {
        skip_space();
        const std::size_t start = pos_;
        std::uint64_t value = 0;
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(in_[pos_] - '0');
            ++pos_;
        }
        const std::size_t digits = pos_ - start;
        if (digits == 0 || digits > 19 || (digits > 1 && in_[start] == '0')) return false;
        if (pos_ < in_.size() && (in_[pos_] == '.' || in_[pos_] == 'e' || in_[pos_] == 'E')) return false;
        out = value;
        return true;
    }

    bool flag() {
        skip_space();
        for (const std::string_view word : {"true", "false", "null"}) {
            if (in_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                return true;
            }
        }
        return false;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
};

// By name in byte order, a repeated name keeping the later one: the map's order and rule.
void order_by_name(std::vector<AssetObjectEntry>& entries) {
    const auto by_name = [](const AssetObjectEntry& a, const AssetObjectEntry& b) { return a.name < b.name; };
    const auto strictly_ordered = std::adjacent_find(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                                      return !(a.name < b.name);
                                  }) == entries.end();
    if (strictly_ordered) return;  // as indexes usually come
    std::stable_sort(entries.begin(), entries.end(), by_name);
    // Of each run of one name, the last (the later in the text) stays.
    std::vector<AssetObjectEntry> kept;
    kept.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
        kept.push_back(entries[i]);
    }
    entries = std::move(kept);
}

}  // namespace

Result<AssetObjects> read_asset_objects(std::string text) {
    AssetObjects objects;
    auto bytes = std::make_unique<std::string>(std::move(text));
    if (auto plain = PlainIndexReader(*bytes).read()) {
        order_by_name(*plain);
        objects.entries_ = std::move(*plain);
        objects.bytes_ = std::move(bytes);
        return objects;
    }
    auto index = json::parse_json_record<AssetIndex>(*bytes);
    if (!index) return fail(index.error());
    // The names and hashes copied into one block, then viewed there once it is complete.
    auto copied = std::make_unique<std::string>();
    std::size_t total = 0;
    for (const auto& [name, object] : index->objects) total += name.size() + object.hash.size();
    copied->reserve(total);
    for (const auto& [name, object] : index->objects) copied->append(name).append(object.hash);
    std::string_view rest = *copied;
    objects.entries_.reserve(index->objects.size());
    for (const auto& [name, object] : index->objects) {
        AssetObjectEntry entry{rest.substr(0, name.size()), rest.substr(name.size(), object.hash.size()), object.size};
        rest.remove_prefix(name.size() + object.hash.size());
        objects.entries_.push_back(entry);
    }
    objects.bytes_ = std::move(copied);
    return objects;
}

}  // namespace tarnwick::game
