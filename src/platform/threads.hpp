// Running a piece of work on a thread of its own with a stack of a chosen size, for work that
// needs more stack than a thread gets by default.
//
// POSIX: pthread_create with pthread_attr_setstacksize, then pthread_join. Windows would use
// CreateThread with the stack size and STACK_SIZE_PARAM_IS_A_RESERVATION, then WaitForSingleObject.
#pragma once

#include <cstddef>
#include <functional>

#include "common/result.hpp"

namespace tarnwick::platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits until it ends. `work` must
// not throw. The error (no thread could be made) is the system's description.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace tarnwick::platform
