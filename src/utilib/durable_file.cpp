/*
 * Replaces files through a scratch file that is written, forced to disk and then renamed over the
 * target. Text held in memory goes through replace_whole_file, which resolves links, clears
 * leftovers, picks a scratch name and calls replace_file; there, devices and pipes bypass the
 * scratch file. Text produced in pieces goes through open_scratch_unit and later
 * commit_scratch_unit, which share the naming and cleanup helpers but write by way of a pool unit.
 * The first path hands failures back as durable_write values, while the second ends the run
 * through quit.
 */
#include "utilib/durable_file.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qx {

namespace fs = std::filesystem;

namespace {

// Adapts ::write to the long return type of write_call, so it can stand behind the same pointer as
// a substitute.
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
    // O_EXCL makes the open fail if the name is taken, even by a symbolic link. Mode 0600 keeps
    // the text private to the owner until fchmod sets the final bits.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failure(durable_write::step::create, errno);
    // The error number comes in as an argument, so it is read before close and unlink can
    // overwrite errno.
    auto drop = [&](int err) {
        ::close(fd);
        ::unlink(path.c_str());
        return failure(durable_write::step::write, err);
    };
    for (std::size_t done = 0; done < text.size();) {
        // A write may accept only part of the data: if 4096 of 10000 bytes go through, the next
        // turn offers the remaining 5904 from offset 4096.
        const long n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno and would repeat forever, so it counts as an I/O error.
        if (n <= 0) return drop(n < 0 ? errno : EIO);
        done += std::size_t(n);
    }
    // The mode is set after the open so that the umask cannot narrow what the old file allowed.
    if (::fchmod(fd, mode_t(mode & 07777)) != 0) return drop(errno);
    // The data must be on disk before a caller renames the file; otherwise a crash could leave the
    // new name on missing contents.
    if (::fsync(fd) != 0) return drop(errno);
    // drop is not used here, because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        return failure(durable_write::step::write, err);
    }
    return {};
}

int sync_file(const fs::path& path) {
    // fsync acts on the file and not on the descriptor, so a read-only one also flushes what was
    // written through a descriptor closed earlier.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

void sync_directory(const fs::path& file) {
    // A bare name such as "out.dat" has an empty parent path, which open would reject; "." stands
    // for it.
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

durable_write replace_file(const fs::path& target, const fs::path& scratch, std::string_view text,
                           unsigned new_mode, write_call write) {
    struct stat st {};
    // stat is asked before the rename, while the old file still holds the name. An existing 0640
    // file thus yields 0640, and new_mode applies when stat fails.
    const unsigned mode = ::stat(target.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : new_mode;
    const durable_write w = write_new_file(scratch, text, mode, write);
    if (!w) return w;
    if (::rename(scratch.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(scratch.c_str());
        return failure(durable_write::step::rename, err);
    }
    // The rename has already taken effect, so a directory that cannot be synced does not turn the
    // result into a failure.
    sync_directory(target);
    return {};
}

fs::path rewrite_target(std::string_view file) {
    fs::path target{std::string(file)};
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path real = fs::canonical(target, ec);
        if (!ec) target = real;
    }
    return target;
}

namespace {

// For "out.dat" this gives ".out.dat.rewrite-". scratch_path and remove_stale_scratch both build
// on it, so a change here reaches both.
std::string scratch_prefix(const fs::path& target) {
    return "." + target.filename().string() + ".rewrite-";
}

} // namespace

fs::path scratch_path(const fs::path& target) {
    // The atomic counter keeps names apart even between threads: process 4711 gets endings
    // "4711-0", "4711-1" and so on.
    static std::atomic<unsigned> counter{0};
    return target.parent_path() /
           (scratch_prefix(target) + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

void remove_stale_scratch(const fs::path& target) {
    const std::string prefix = scratch_prefix(target);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (const auto& e : it) {
        const std::string leaf = e.path().filename().string();
        if (leaf.size() <= prefix.size() || leaf.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view rest = std::string_view(leaf).substr(prefix.size());
        const std::size_t dash = rest.find('-');
        const auto all_digits = [](std::string_view t) {
            // At most 18 digits are accepted, so that std::stol below cannot overflow a 64-bit
            // long and throw.
            return !t.empty() && t.size() <= 18 &&
                   t.find_first_not_of("0123456789") == std::string_view::npos;
        };
        if (dash == std::string_view::npos || !all_digits(rest.substr(0, dash)) ||
            !all_digits(rest.substr(dash + 1)))
            continue;
        const long pid = std::stol(std::string(rest.substr(0, dash)));
        // Names with this process's own number may belong to another rewrite still in progress.
        if (pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 delivers nothing and only probes. Success means the process exists, and EPERM
        // means it exists under another user; ESRCH alone shows that the number is unused.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignore;
        if (e.is_regular_file(ignore)) fs::remove(e.path(), ignore);
    }
}

std::string failure_text(const durable_write& w, const fs::path& target, const fs::path& scratch) {
    const fs::path& file = w.failed == durable_write::step::rename ? target : scratch;
    return file.string() + ": " + std::strerror(w.error);
}

namespace {

// A device or a pipe takes the text as it comes: a file renamed over it would replace the node itself,
// which a run as root may do.
durable_write write_in_place(const fs::path& target, std::string_view text) {
    // There is no O_CREAT, since the caller has just seen the node exist. Opening a pipe this way
    // waits until a reader has it open.
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return failure(durable_write::step::create, errno);
    for (std::size_t done = 0; done < text.size();) {
        const long n = long(::write(fd, text.data() + done, text.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            return failure(durable_write::step::write, err);
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) return failure(durable_write::step::write, errno);
    return {};
}

bool is_device_or_pipe(const fs::path& target) {
    std::error_code ec;
    // A target that does not exist yields false, so new files take the scratch route.
    const fs::file_status st = fs::status(target, ec);
    return !ec && (fs::is_character_file(st) || fs::is_block_file(st) || fs::is_fifo(st));
}

} // namespace

durable_write replace_whole_file(std::string_view file, std::string_view text, std::string* failure) {
    const fs::path target = rewrite_target(file);
    if (is_device_or_pipe(target)) {
        const durable_write w = write_in_place(target, text);
        // No scratch file exists on this route, so the target fills both places and is named
        // whichever step failed.
        if (!w && failure) *failure = failure_text(w, target, target);
        return w;
    }
    // Cleanup precedes the choice of a new name and passes over live processes, so it cannot take
    // the file about to be written.
    remove_stale_scratch(target);
    const fs::path scratch = scratch_path(target);
    const durable_write w = replace_file(target, scratch, text);
    if (!w && failure) *failure = failure_text(w, target, scratch);
    return w;
}

namespace {

[[noreturn]] void cannot_write(std::string_view routine, const fs::path& target, const std::string& why) {
    quit(std::string(routine) + ": cannot write " + target.string() + " (" + why + ")");
}

} // namespace

scratch_unit open_scratch_unit(std::string_view file, bool unformatted, std::string_view routine,
                               std::string_view stop, std::ostream* report) {
    scratch_unit s;
    s.target = rewrite_target(file);
    remove_stale_scratch(s.target);
    s.scratch = scratch_path(s.target);
    s.unit = file_utils::getunit(s.scratch.string());
    fio::open_spec spec;
    spec.file = s.scratch.string();
    spec.status = fio::file_status::new_file;
    spec.form = unformatted ? fio::file_form::unformatted : fio::file_form::formatted;
    spec.no_follow = true;
    if (fio::open(s.unit, spec) != 0) {
        // The reason is fetched before the release, because releaseunit sets s.unit to -1 and the
        // number would be lost.
        const std::string why = fio::failure_text(s.unit);
        file_utils::releaseunit(s.unit);
        const std::string reason = why.empty() ? s.scratch.string() + ": cannot be created" : why;
        if (!stop.empty()) {
            if (report)
                *report << " " << routine << ": cannot write " << s.target.string() << " (" << reason
                        << ")\n";
            quit(stop);
        }
        cannot_write(routine, s.target, reason);
    }
    return s;
}

void commit_scratch_unit(scratch_unit& s, std::string_view routine) {
    // Does not return: it removes the scratch file and then quits, so each step below may rely on
    // the ones before it.
    auto drop = [&](const std::string& why) {
        std::error_code ec;
        fs::remove(s.scratch, ec);
        cannot_write(routine, s.target, why);
    };
    // Data a write lost while buffered leave their mark on the unit; so does a failing close.
    const bool written = fio::flush(s.unit) == 0;
    const std::string lost = written ? std::string() : fio::failure_text(s.unit);
    const int closed = fio::close(s.unit);
    const std::string unclosed = closed == 0 ? std::string() : fio::failure_text(s.unit);
    // The unit goes back to the pool before either failure is reported, and both texts were taken
    // while its number was still known.
    file_utils::releaseunit(s.unit);
    if (!written) drop(lost);
    if (closed != 0) drop(unclosed);
    struct stat st {};
    const mode_t mode = ::stat(s.target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
    if (::chmod(s.scratch.c_str(), mode) != 0) drop(s.scratch.string() + ": " + std::strerror(errno));
    // The unit is closed by now, so its buffered data have reached the file and sync_file can
    // force them to disk before the rename.
    if (const int err = sync_file(s.scratch); err != 0) drop(s.scratch.string() + ": " + std::strerror(err));
    if (::rename(s.scratch.c_str(), s.target.c_str()) != 0)
        drop(s.target.string() + ": " + std::strerror(errno));
    sync_directory(s.target);
}

void replace_file_or_stop(std::string_view file, std::string_view text, std::string_view routine) {
    std::string failure;
    // The message names the file as the caller gave it, while the part in parentheses shows the
    // resolved path that failed.
    if (!replace_whole_file(file, text, &failure))
        quit(std::string(routine) + ": cannot write " + std::string(file) + " (" + failure + ")");
}

} // namespace qx
