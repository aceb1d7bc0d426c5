// The shell's handle to the running application. Commands that report progress receive it
// and use it only to send events to the page; a failed emission is ignored by the sender.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

struct AppHandle {
    // Sends one event: its name ("launch:line") and its payload as compact JSON text.
    // Events of one sender reach the page in the order they were sent.
    std::function<void(std::string_view event, std::string payload_json)> emit;

    void send(std::string_view event, std::string payload_json) const {
        if (emit) emit(event, std::move(payload_json));
    }
};

}  // namespace tarnwick
