// The event sink: how a command tells the page about its progress. Commands that report receive
// it and use it only to send events; events only inform the page, so a failed emission is
// ignored here and never reaches the sender.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

struct EventSink {
    // Sends one event: its name ("launch:line") and its payload as compact JSON text.
    // Events of one sender reach the page in the order they were sent.
    std::function<void(std::string_view event, std::string payload_json)> emit;

    // Sends through `emit` when there is one; whatever `emit` throws is dropped.
    void send(std::string_view event, std::string payload_json) const noexcept {
        if (!emit) return;
        try {
            emit(event, std::move(payload_json));
        } catch (...) {
            // The window may be gone or the page unable to take it; the sender goes on without it.
        }
    }
};

}  // namespace tarnwick
