/*
 * Gets a whole buffer out through repeated writes, dropping the stored prefix from the view each
 * time; a zero result becomes EIO because errno says nothing then.
 */
#include "platform/linux/descriptors.hpp"

#include <unistd.h>

#include <cerrno>

#include "common/system_error.hpp"

namespace tarnwick::platform {

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(system_error_text(written < 0 ? errno : EIO));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace tarnwick::platform
