/*
 * Turns one document into a generic value, or into the reader's error text on failure.
 */
#include "json/read.hpp"

namespace tarnwick::json {

Result<nlohmann::json> parse_json_value(std::string_view input) {
    TextReader reader(input);
    nlohmann::json out;
    if (reader.read_generic(out) && reader.finish()) return out;
    return fail(reader.error_text());
}

}  // namespace tarnwick::json
