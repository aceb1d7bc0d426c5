// The one handler of the page's application commands. The shell calls it on the main thread for
// every call whose name does not begin with "plugin:". It matches the name exactly against the
// 18 commands: for a known name it answers the call (at once for the four immediate commands,
// from a worker of the call's own for the others) and returns true; for any other name it
// returns false without answering, and the shell rejects the call with "Command {} not found".
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "common/command_call.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"

namespace tarnwick {

// `settings` must outlive every call (the shell and the tool keep one for the whole process).
bool dispatch_command(const Settings& settings, CommandCall call);

// The names `dispatch_command` knows, in its table's order: what a caller may check its own
// command names against without making a call.
std::span<const std::string_view> command_names();

// Runs a command's body and answers its call with the result (compact JSON) or the error text.
// A fault inside the body (an exception it let escape, an allocation failure) must not take the
// launcher down with it: that call is rejected with a short text and every other call goes on.
void answer_guarded(const Responder& responder, std::string_view command,
                    const std::function<Result<std::string>()>& body);

}  // namespace tarnwick
