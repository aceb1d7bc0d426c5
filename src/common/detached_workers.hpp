// Work on a thread of its own that its starter never waits for: a call's worker answers through
// its responder, and whoever started it goes on. The workers are kept, so that a check which must
// see every worker gone (a test's or a fuzz harness's leak check) can wait for them: a worker may
// still be letting go of what it holds after it has answered, and its thread still tears itself
// down after its work has returned.
#pragma once

#include <functional>

namespace tarnwick {

// Starts `work`, which must not throw. Throws std::system_error when the system gives no thread,
// as std::thread does; the work is then not run.
void start_detached_worker(std::function<void()> work);

// Waits until every worker started so far has ended and has destroyed its work, with all that
// the work held, and its thread has exited (its thread-local state freed).
void wait_for_detached_workers();

}  // namespace tarnwick
