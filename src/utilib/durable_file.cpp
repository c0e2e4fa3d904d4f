#include "utilib/durable_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace fs = std::filesystem;

namespace {

long plain_write(int fd, const void* data, std::size_t size) {
    return long(::write(fd, data, size));
}

durable_write failure(durable_write::step s, int err) {
    durable_write r;
    r.failed = s;
    r.error = err;
    return r;
}

} // namespace

durable_write write_new_file(const fs::path& path, std::string_view text, unsigned mode, write_call write) {
    if (!write) write = plain_write;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failure(durable_write::step::create, errno);
    auto drop = [&](int err) {
        ::close(fd);
        ::unlink(path.c_str());
        return failure(durable_write::step::write, err);
    };
    for (std::size_t done = 0; done < text.size();) {
        const long n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return drop(n < 0 ? errno : EIO);
        done += std::size_t(n);
    }
    // The mode is set after the open so that the umask cannot narrow what the old file allowed.
    if (::fchmod(fd, mode_t(mode & 07777)) != 0) return drop(errno);
    if (::fsync(fd) != 0) return drop(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        return failure(durable_write::step::write, err);
    }
    return {};
}

void sync_directory(const fs::path& file) {
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

durable_write replace_file(const fs::path& target, const fs::path& scratch, std::string_view text, unsigned new_mode,
                           write_call write) {
    struct stat st {};
    const unsigned mode = ::stat(target.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : new_mode;
    const durable_write w = write_new_file(scratch, text, mode, write);
    if (!w) return w;
    if (::rename(scratch.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(scratch.c_str());
        return failure(durable_write::step::rename, err);
    }
    sync_directory(target);
    return {};
}

} // namespace qx
