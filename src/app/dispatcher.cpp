/*
 * Looks a call's name up in one constant table and runs the entry's handler on the caller's thread
 * or on a detached worker. A handler reads its arguments, calls the function that does the work
 * and returns compact JSON or an error text, without touching the responder. answer_guarded turns
 * that answer, or an escaped exception, into a resolve or a reject; dispatch_command rejects by
 * itself only when a worker could not be started. Launching is split in two: its first step runs
 * before its worker exists.
 */
#include "app/dispatcher.hpp"

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "app/command_arguments.hpp"
#include "app/system_info.hpp"
#include "auth/account_cache.hpp"
#include "auth/device_code.hpp"
#include "auth/token_refresh.hpp"
#include "common/detached_workers.hpp"
#include "instances/instance_creation.hpp"
#include "instances/instance_listing.hpp"
#include "instances/instances_root.hpp"
#include "instances/mod_editing.hpp"
#include "json/write.hpp"
#include "launch/game_sessions.hpp"
#include "launch/java_detection.hpp"
#include "launch/launch_pipeline.hpp"
#include "modpack/install_command.hpp"

namespace tarnwick {
namespace {

using instances::AddModOptions;
using instances::CreateVanillaOptions;
using instances::RemoveModOptions;

// A command's whole answer: the result as compact JSON, or the error text for the page.
using Answer = Result<std::string>;
using Handler = Answer (*)(const Settings&, const CommandCall&);
// What a task command's worker runs, made on the caller's thread before the worker starts.
using Work = std::function<Answer()>;
using Starter = Work (*)(const Settings&, const CommandCall&);

// at_once holds the calling thread until the answer is out, so a slow handler marked that way
// would stall whatever else that thread has to do.
enum class Runs { at_once, as_task };

struct Command {
    std::string_view name;
    Runs runs;
    Handler handler;
    // For a task command that must take hold of something the moment its call arrives: its
    // worker runs the work this returns in place of `handler`.
    Starter start = nullptr;
};

template <class T>
Answer written(const Result<T>& result) {
    if (!result) return fail(result.error());
    return json::to_json_compact(*result);
}

// A command without a value still has to answer with JSON text, and an empty string would not be
// any.
Answer written(const Result<void>& result) {
    if (!result) return fail(result.error());
    return std::string("null");
}

// Reads one argument into `variable`; when it fails, that failure is the command's answer.
// Arguments are read in order, so the first failure wins.
#define TARNWICK_ARGUMENT(variable, expression) \
    auto variable = (expression);               \
    if (!variable) return fail(std::move(variable).error())

Answer system_info_command(const Settings&, const CommandCall&) { return serialize_system_info(collect_system_info()); }

Answer detect_java_command(const Settings&, const CommandCall& call) {
    // The result wraps a second optional: an absent or null key reaches detect_java as no path,
    // while a value of the wrong type is answered with an error before any detection starts.
    TARNWICK_ARGUMENT(custom_path, optional_text_argument("detect_java", "customPath", call.payload));
    return json::to_json_compact(launch::detect_java(*custom_path));
}

Answer instance_dir_command(const Settings& settings, const CommandCall&) {
    return written(instances::instance_dir(settings));
}
Answer ensure_instance_dir_command(const Settings& settings, const CommandCall&) {
    return written(instances::ensure_instance_dir(settings));
}

Answer mc_auth_begin_command(const Settings& settings, const CommandCall&) {
    return written(auth::begin_device_code(settings));
}
Answer mc_auth_poll_command(const Settings& settings, const CommandCall& call) {
    TARNWICK_ARGUMENT(device_code, text_argument("mc_auth_poll", "deviceCode", call.payload));
    return written(auth::poll_device_code(settings, auth::account_key_stores(settings), *device_code));
}
Answer mc_auth_cached_command(const Settings& settings, const CommandCall&) {
    // Having no account is an ordinary answer here, not an error. A cache file that is missing,
    // damaged or sealed with a key that no longer opens it gives the same empty optional.
    // account_answer leaves both tokens out of what the page receives.
    const auto cached = auth::load_account_cache(settings, auth::account_key_stores(settings));
    return json::to_json_compact(cached ? std::optional(auth::account_answer(*cached)) : std::nullopt);
}
Answer mc_auth_refresh_command(const Settings& settings, const CommandCall&) {
    return written(auth::refresh_account(settings, auth::account_key_stores(settings)));
}
Answer mc_auth_clear_command(const Settings& settings, const CommandCall&) {
    // Needs no key stores, unlike the other account commands that touch the cache: the file is
    // removed without opening its tokens.
    return written(auth::clear_account(settings));
}

Answer create_vanilla_instance_command(const Settings& settings, const CommandCall& call) {
    TARNWICK_ARGUMENT(options,
                      record_argument<CreateVanillaOptions>("create_vanilla_instance", "options", call.payload));
    return written(instances::create_vanilla_instance(settings, *options));
}
Answer read_instance_manifest_command(const Settings& settings, const CommandCall& call) {
    TARNWICK_ARGUMENT(instance_path, text_argument("read_instance_manifest", "instancePath", call.payload));
    return written(instances::read_instance_manifest(settings, *instance_path));
}
Answer add_mod_to_instance_command(const Settings& settings, const CommandCall& call) {
    TARNWICK_ARGUMENT(options, record_argument<AddModOptions>("add_mod_to_instance", "options", call.payload));
    return written(instances::add_mod_to_instance(settings, *options));
}
Answer remove_mod_from_instance_command(const Settings& settings, const CommandCall& call) {
    TARNWICK_ARGUMENT(options, record_argument<RemoveModOptions>("remove_mod_from_instance", "options", call.payload));
    return written(instances::remove_mod_from_instance(settings, *options));
}

Answer install_modpack_command(const Settings& settings, const CommandCall& call) {
    TARNWICK_ARGUMENT(slug, text_argument("install_modpack", "slug", call.payload));
    // The caller supplies this id and names the same one in cancel_install. Both arguments are
    // read before the install begins, so a call lacking either fails with nothing started.
    TARNWICK_ARGUMENT(job_id, text_argument("install_modpack", "jobId", call.payload));
    return written(modpack::install_modpack(settings, call.app, *slug, *job_id));
}
Answer cancel_install_command(const Settings&, const CommandCall& call) {
    TARNWICK_ARGUMENT(job_id, text_argument("cancel_install", "jobId", call.payload));
    return written(modpack::cancel_install(*job_id));
}

// The launch claims its session id here, on the caller's thread: a kill request sent after the
// launch call then always finds the launch, however soon, and stops it.
Work start_launch_instance(const Settings& settings, const CommandCall& call) {
    // TARNWICK_ARGUMENT does not fit here, because this function returns Work and not an Answer. A
    // bad argument becomes work that only reports the error, so it is answered along the same path
    // as a real launch.
    auto options = record_argument<launch::LaunchOptions>("launch_instance", "options", call.payload);
    if (!options) return [error = std::move(options).error()]() -> Answer { return fail(error); };
    // std::function needs a callable that can be copied, and the shared pointer lets copies of the
    // work hold one and the same claim. The session id is read before the next statement moves the
    // options away.
    auto claim = std::make_shared<launch::LaunchClaim>(options->sessionId);
    // The work owns its handle, options and claim, and borrows only the settings. It may run once:
    // the claim is gone afterwards, and a second run would dereference a null pointer.
    return [&settings, app = call.app, options = std::move(*options), claim]() mutable -> Answer {
        auto launched = launch::launch_instance(settings, app, options, launch::LaunchRunOptions{}, *claim);
        claim.reset();  // before the answer: a kill request that comes after it finds no launch
        return written(launched);
    };
}
Answer launch_instance_command(const Settings& settings, const CommandCall& call) {
    // Makes the work and runs it straight away on the present thread, so the handler and the
    // starter share one set of steps.
    return start_launch_instance(settings, call)();
}
Answer running_sessions_command(const Settings&, const CommandCall&) {
    return json::to_json_compact(launch::running_sessions());
}
Answer kill_instance_command(const Settings&, const CommandCall& call) {
    TARNWICK_ARGUMENT(session_id, text_argument("kill_instance", "sessionId", call.payload));
    return written(launch::kill_instance(*session_id));
}

#undef TARNWICK_ARGUMENT

// Names must be unique, since the lookup stops at the first match. The size is written out: an
// entry too many does not compile, but one too few leaves an empty name with a null handler.
// Handlers repeat their command's name when reading arguments, so a renamed entry needs the same
// change there or its error texts name the old command.
constexpr std::array<Command, 18> kCommands{{
    {"system_info", Runs::at_once, system_info_command},
    {"detect_java", Runs::at_once, detect_java_command},
    {"instance_dir", Runs::at_once, instance_dir_command},
    {"ensure_instance_dir", Runs::at_once, ensure_instance_dir_command},
    {"mc_auth_begin", Runs::as_task, mc_auth_begin_command},
    {"mc_auth_poll", Runs::as_task, mc_auth_poll_command},
    {"mc_auth_cached", Runs::as_task, mc_auth_cached_command},
    {"mc_auth_refresh", Runs::as_task, mc_auth_refresh_command},
    {"mc_auth_clear", Runs::as_task, mc_auth_clear_command},
    {"create_vanilla_instance", Runs::as_task, create_vanilla_instance_command},
    {"read_instance_manifest", Runs::as_task, read_instance_manifest_command},
    {"add_mod_to_instance", Runs::as_task, add_mod_to_instance_command},
    {"remove_mod_from_instance", Runs::as_task, remove_mod_from_instance_command},
    {"install_modpack", Runs::as_task, install_modpack_command},
    {"cancel_install", Runs::as_task, cancel_install_command},
    {"launch_instance", Runs::as_task, launch_instance_command, start_launch_instance},
    {"running_sessions", Runs::as_task, running_sessions_command},
    {"kill_instance", Runs::as_task, kill_instance_command},
}};

// Derived from the table at compile time, so a new entry shows up here without a second list to
// keep in step.
constexpr auto kCommandNames = [] {
    std::array<std::string_view, kCommands.size()> names{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
    return names;
}();

// The pointer leads into the constant table, which is why a worker may keep it after the
// dispatching call has returned.
const Command* find_command(std::string_view name) {
    for (const auto& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

void run_and_answer(const Settings& settings, const CommandCall& call, const Command& command) {
    answer_guarded(call.responder, command.name, [&] { return command.handler(settings, call); });
}

}  // namespace

void answer_guarded(const Responder& responder, std::string_view command,
                    const std::function<Result<std::string>()>& body) {
    // Declared outside the try so that the responder is called outside it too: an exception thrown
    // while answering is not caught here and cannot lead to a second answer for the same call.
    Result<std::string> answer;
    // The order of the catches matters: bad_alloc derives from std::exception and would be taken
    // by the wider one if that came first. An exception reading "disk full" in install_modpack is
    // answered as "internal error in install_modpack: disk full".
    try {
        answer = body();
    } catch (const std::bad_alloc&) {
        answer = fail(fmt::format("internal error in {}: out of memory", command));
    } catch (const std::exception& error) {
        answer = fail(fmt::format("internal error in {}: {}", command, error.what()));
    } catch (...) {
        answer = fail(fmt::format("internal error in {}", command));
    }
    if (answer) responder.resolve(std::move(*answer));
    else responder.reject(std::move(answer).error());
}

// The span views static storage and stays valid for the whole run.
std::span<const std::string_view> command_names() { return kCommandNames; }

bool dispatch_command(const Settings& settings, CommandCall call) {
    const Command* command = find_command(call.name);
    if (!command) return false;
    if (command->runs == Runs::at_once) {
        run_and_answer(settings, call, *command);
        return true;
    }
    // Each task command gets a worker of its own, so a long download or launch never delays
    // another call (a stop request above all). Nothing keeps a handle to it.
    const Responder responder = call.responder;
    // Covers both the starter and the start of the thread. The catch answers through the copied
    // responder, because the call itself may already have been moved into the worker's closure.
    // Errors inside the running body are left to answer_guarded.
    try {
        // The starter must run while the call is still whole, before the next statement moves it.
        // Without a starter the work stays empty, which the worker takes as the sign to use the
        // handler. If no worker starts, unwinding destroys the work together with any claim it
        // holds.
        Work work = command->start != nullptr ? command->start(settings, call) : Work{};
        // The call and the work move into the closure, and the command is a pointer to static
        // data, so the worker uses nothing from this stack frame.
        start_detached_worker([&settings, command, call = std::move(call), work = std::move(work)] {
            if (work) answer_guarded(call.responder, command->name, work);
            else run_and_answer(settings, call, *command);
        });
    } catch (const std::exception& error) {
        responder.reject(fmt::format("internal error in {}: cannot start a worker: {}", command->name, error.what()));
    }
    // True even after the rejection above: the call has had its answer, and false would make the
    // shell reject it again.
    return true;
}

}  // namespace tarnwick
