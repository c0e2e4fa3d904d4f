#include "cifconv/file_pair.hpp"

#include "cifconv/cif_reader.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace qx::cifconv {

namespace fs = std::filesystem;

namespace {

const std::string coord_new_prefix = ".coord.cif2coord.";
const std::string control_new_prefix = ".control.cif2coord.";
const std::string coord_old_prefix = ".coord.old.cif2coord.";
// Earlier releases kept the old control under this name while replacing the pair.
const std::string control_old_prefix = ".control.old.cif2coord.";

// The process id of a scratch name: the prefix followed by nothing but decimal digits.
std::optional<pid_t> scratch_pid(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
        name.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    long pid = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

bool runs(pid_t pid) {
    if (pid <= 0 || pid == ::getpid()) return false; // our own id: left by an earlier process of that id
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

enum class written { yes, not_created, not_completed };

struct write_result {
    written state = written::yes;
    int error = 0; // errno of the failed call
};

// Writes the whole text and flushes it to disk; the name must not exist yet.
write_result write_durably(const fs::path& name, const std::string& text) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return {written::not_created, errno};
    int error = 0;
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else
            error = n < 0 ? errno : EIO;
    }
    if (::fsync(fd) != 0 && error == 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return {error == 0 ? written::yes : written::not_completed, error};
}

// Makes the renames in the directory durable.
void sync_directory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void finish_interrupted_runs(const fs::path& dir) {
    std::error_code ec;
    std::vector<pid_t> stale;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const std::string* prefix :
             {&coord_new_prefix, &control_new_prefix, &coord_old_prefix, &control_old_prefix})
            if (std::optional<pid_t> pid = scratch_pid(name, *prefix); pid && !runs(*pid)) {
                stale.push_back(*pid);
                break;
            }
    }
    bool changed = false;
    for (pid_t pid : stale) {
        const std::string id = std::to_string(pid);
        const fs::path coord_new = dir / (coord_new_prefix + id),
                       control_new = dir / (control_new_prefix + id);
        if (!fs::exists(coord_new, ec) && fs::exists(control_new, ec)) {
            // Killed between the renames: coord is new already, so the new control goes in too.
            fs::rename(control_new, dir / "control", ec);
            changed = true;
        }
        for (const std::string* prefix :
             {&coord_new_prefix, &control_new_prefix, &coord_old_prefix, &control_old_prefix})
            changed = fs::remove(dir / (*prefix + id), ec) || changed;
    }
    if (changed) sync_directory(dir);
}

void write_outputs(const fs::path& dir, const std::string& control, const std::string& coord) {
    const std::string control_failed = "could not open control for writing ";
    const std::string coord_failed = "could not open coord for writing ";
    const std::string id = std::to_string(::getpid());
    const fs::path control_file = dir / "control", coord_file = dir / "coord";
    const fs::path control_new = dir / (control_new_prefix + id), coord_new = dir / (coord_new_prefix + id);
    const fs::path coord_old = dir / (coord_old_prefix + id);
    std::error_code ec;
    auto fail = [&](const std::string& message) {
        fs::remove(coord_new, ec);
        fs::remove(control_new, ec);
        fs::remove(coord_old, ec);
        throw cif_stop(message, message);
    };
    for (const fs::path& p : {coord_new, control_new, coord_old})
        fs::remove(p, ec);
    // Past a file-size limit the kernel would end the process by a signal, with no word on what
    // failed and a scratch file left behind; ignored, the write fails with EFBIG and is reported.
    std::signal(SIGXFSZ, SIG_IGN);

    if (fs::is_directory(control_file, ec)) fail(control_failed);
    if (fs::is_directory(coord_file, ec)) fail(coord_failed);
    // A file opened but not written in full (a full disk, a file-size limit) is named with the reason.
    auto write_failed = [](const char* file, int error) {
        return std::string("could not write ") + file + ": " + std::strerror(error);
    };
    // coord's scratch file goes first (an interrupted run is recognised by it), but a directory that
    // takes no new file at all refuses control as well, the first file of the pair: that is the one
    // named.
    if (const write_result w = write_durably(coord_new, coord); w.state != written::yes)
        fail(w.state == written::not_created ? control_failed : write_failed("coord", w.error));
    if (const write_result w = write_durably(control_new, control); w.state != written::yes)
        fail(w.state == written::not_created ? control_failed : write_failed("control", w.error));
    const bool had_coord = fs::exists(coord_file, ec);
    if (had_coord) {
        fs::create_hard_link(coord_file, coord_old, ec);
        if (ec) fail(coord_failed);
    }
    fs::rename(coord_new, coord_file, ec);
    if (ec) fail(coord_failed);
    fs::rename(control_new, control_file, ec);
    if (ec) {
        std::error_code ignore;
        if (had_coord)
            fs::rename(coord_old, coord_file, ignore);
        else
            fs::remove(coord_file, ignore);
        fail(control_failed);
    }
    fs::remove(coord_old, ec);
    sync_directory(dir);
}

} // namespace qx::cifconv
