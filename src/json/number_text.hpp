// How floating-point numbers are spelt: in messages ("floating point `1.0`") and when written.
#pragma once

#include <string>

namespace tarnwick::json {

// The shortest digits that read back to the same value, in plain decimal notation, with ".0"
// added when there is no decimal point: 1.0, 0.0001, 100000000000000000000.0.
std::string float_display_text(double value);

// The writer's form: the shortest round-trip digits, in decimal notation for moderate exponents
// and in scientific notation otherwise (1.0, 1e20, 1.5e-7); non-finite values have no JSON form
// and are written as null.
std::string float_json_text(double value);
// The same for a single-precision value, with the shortest digits that read back to that float
// (1.0f / 3 is 0.33333334, not the digits of its double widening).
std::string float_json_text(float value);

}  // namespace tarnwick::json
