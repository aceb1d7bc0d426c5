/*
 * Takes single arguments out of a call's payload and gives every failure the same wording. Both
 * text readers go through argument_value, which has three outcomes: an error for a bytes payload,
 * a null pointer for an absent key, and otherwise a pointer to the parsed value. Whether absence
 * is an error is left to the reader that asked.
 */
#include "app/command_arguments.hpp"

namespace tarnwick {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<const nlohmann::json*> argument_value(std::string_view command, std::string_view key,
                                             const CommandPayload& payload) {
    if (payload.is_bytes) {
        return fail(invalid_args_text(
            command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)));
    }
    if (!payload.value.is_object()) return nullptr;
    const auto found = payload.value.find(std::string(key));
    if (found == payload.value.end()) return nullptr;
    // Points into the payload's own JSON, so it holds only while that payload lives unchanged.
    return &*found;
}

Result<std::string> text_argument(std::string_view command, std::string_view key, const CommandPayload& payload) {
    return record_argument<std::string>(command, key, payload);
}

Result<std::optional<std::string>> optional_text_argument(std::string_view command, std::string_view key,
                                                          const CommandPayload& payload) {
    auto value = argument_value(command, key, payload);
    if (!value) return fail(value.error());
    // The line above asks whether the lookup failed, this one whether the key was there.
    if (!*value) return std::optional<std::string>{};
    auto text = json::json_value_to_record<std::optional<std::string>>(**value);
    if (!text) return fail(invalid_args_text(command, key, text.error()));
    return text;
}

}  // namespace tarnwick
