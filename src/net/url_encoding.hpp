// Encoding text for URLs and form bodies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::net {

// One path segment with every byte outside RFC 3986's unreserved set as %XX, and the dots of
// a bare "." or ".." as %2E.
std::string percent_encode_path_segment(std::string_view segment);
// application/x-www-form-urlencoded ("a=b&c=d", blanks as "+").
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace tarnwick::net
