// The printed events a later `waitFor` line may still match. An event that a `waitFor` has
// matched is used up; nothing is kept once the input can bring no more `waitFor` lines; and only
// the newest events are held (at most kMaxEvents, about kMaxPayloadBytes of payload), so a long
// game session printing its console does not grow the tool without bound.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::tools {

// Whether `payload` holds every key and value of `match` (a `match` that is not an object must
// equal the payload).
inline bool payload_matches(const nlohmann::json& payload, const nlohmann::json& match) {
    if (!match.is_object()) return payload == match;
    if (!payload.is_object()) return false;
    for (const auto& [key, value] : match.items()) {
        const auto found = payload.find(key);
        if (found == payload.end() || *found != value) return false;
    }
    return true;
}

class PendingEvents {
public:
    static constexpr std::size_t kMaxEvents = 10'000;
    static constexpr std::size_t kMaxPayloadBytes = std::size_t{64} << 20;

    // `payload_bytes`: the size of the payload's text, which the bound counts.
    void add(std::string name, nlohmann::json payload, std::size_t payload_bytes) {
        if (!keeping_) return;
        events_.push_back({std::move(name), std::move(payload), payload_bytes});
        held_bytes_ += payload_bytes;
        while (events_.size() > kMaxEvents || (held_bytes_ > kMaxPayloadBytes && events_.size() > 1)) drop_oldest();
    }

    // Uses up the oldest held event of that name whose payload matches; false when none does.
    bool take(const std::string& name, const nlohmann::json& match) {
        for (auto event = events_.begin(); event != events_.end(); ++event) {
            if (event->name != name || !payload_matches(event->payload, match)) continue;
            held_bytes_ -= event->bytes;
            events_.erase(event);
            return true;
        }
        return false;
    }

    // From now on no `waitFor` can come: drops what is held and keeps nothing more.
    void stop_keeping() {
        keeping_ = false;
        events_.clear();
        held_bytes_ = 0;
    }

    std::size_t size() const { return events_.size(); }

private:
    struct Event {
        std::string name;
        nlohmann::json payload;
        std::size_t bytes = 0;
    };

    void drop_oldest() {
        held_bytes_ -= events_.front().bytes;
        events_.pop_front();
    }

    std::deque<Event> events_;
    std::size_t held_bytes_ = 0;
    bool keeping_ = true;
};

}  // namespace tarnwick::tools
