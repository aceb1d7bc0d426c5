/*
 * Runs a callable on a new pthread with the requested stack size and blocks the caller until it
 * ends; run_work turns the untyped argument back into the callable.
 */
#include "platform/threads.hpp"

#include <pthread.h>

#include "common/system_error.hpp"

namespace tarnwick::platform {
namespace {

void* run_work(void* data) {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    // The thread only reads `work`; pthread_create takes a pointer to non-const data.
    if (error == 0) error = pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    if (error != 0) return fail(system_error_text(error));
    // The thread uses the caller's `work` by pointer, so returning before it ends could leave that
    // pointer dangling.
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace tarnwick::platform
