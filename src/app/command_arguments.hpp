// Taking one argument out of a call. Every failure reads
// "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/command_call.hpp"
#include "common/result.hpp"
#include "json/read.hpp"

namespace tarnwick {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// The value under `key`: none when the key is absent or the arguments are no object; an error
// text when the call carried raw bytes.
Result<const nlohmann::json*> argument_value(std::string_view command, std::string_view key,
                                             const CommandPayload& payload);

// A required JSON string.
Result<std::string> text_argument(std::string_view command, std::string_view key, const CommandPayload& payload);

// An absent key or null gives no value; otherwise a JSON string.
Result<std::optional<std::string>> optional_text_argument(std::string_view command, std::string_view key,
                                                          const CommandPayload& payload);

// A record read by its field list from the already parsed value under `key`.
template <class R>
Result<R> record_argument(std::string_view command, std::string_view key, const CommandPayload& payload) {
    auto value = argument_value(command, key, payload);
    if (!value) return fail(value.error());
    if (!*value)
        return fail(invalid_args_text(command, key, fmt::format("command {} missing required key {}", command, key)));
    auto record = json::json_value_to_record<R>(**value);
    if (!record) return fail(invalid_args_text(command, key, record.error()));
    return record;
}

}  // namespace tarnwick
