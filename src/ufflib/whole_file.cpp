/*
 * Replaces result files whole and lets history files grow by a record at a time. For a history,
 * read_history_tail inspects the last lines and returns the offset where the next record belongs,
 * and write_history_at puts text at an offset, covering what stood there. The two share no state,
 * so the caller has to pass append_at on and act on need_newline itself. Failures leave through
 * stop_run, which throws, so an open descriptor is closed before that call.
 */
#include "ufflib/whole_file.hpp"

#include "ufflib/uff_stop.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qx::uff {

namespace fs = std::filesystem;

namespace {

// An error of 0 means that no system reason is known, and "write error" stands in for it. The
// open_failure line, when given, is printed ahead of the general one.
[[noreturn]] void write_failure(std::string_view who, const std::string& file, int error,
                                std::string_view open_failure = {}) {
    const std::string reason = error != 0 ? std::strerror(error) : "write error";
    const std::string first = open_failure.empty() ? std::string() : fstr("(a)", open_failure);
    stop_run(first + fstr("(a)", std::string(who) + " cannot write " + file + ": " + reason),
             "ERROR: writing " + file + ": " + reason);
}

} // namespace

void write_whole_file(const std::string& file, const std::string& text, std::string_view who,
                      const std::string& scratch_name, std::string_view open_failure) {
    // A bare name has an empty parent path, so the scratch name stays relative as well:
    // uffgradient gives .uffgradient.ffgeom-new, and run/uffgradient gives
    // run/.uffgradient.ffgeom-new.
    const fs::path target(file);
    // One scratch name per file: a run killed between the write and the rename leaves it, and the next
    // run's rewrite of that file clears it.
    const fs::path scratch =
        target.parent_path() /
        (scratch_name.empty() ? "." + target.filename().string() + ".ffgeom-new" : scratch_name);
    ::unlink(scratch.c_str());
    const durable_write w = replace_file(target, scratch, text);
    if (!w) write_failure(who, file, w.error, open_failure);
}

history_tail read_history_tail(const std::string& file, head_kind head, std::int64_t body,
                               std::string_view who) {
    history_tail t;
    struct stat st {};
    // Any failure of stat counts as no history: exists stays false and append_at stays 0.
    if (::stat(file.c_str(), &st) != 0) return t;
    t.exists = true;
    if (!S_ISREG(st.st_mode))
        stop_run(fstr("(a)", std::string(who) + " " + file + " is not a regular file"),
                 "ERROR: " + file + " is not a regular file");
    t.size = static_cast<std::uintmax_t>(st.st_size);
    t.append_at = t.size;
    if (t.size == 0) return t;
    // The last record and the line before it: lines of ffgeom's histories hold fewer than 120 characters.
    const std::uintmax_t want = static_cast<std::uintmax_t>(body + 3) * 120;
    // Only the end of the file is read, however long the history is. With body 10 that is at most
    // 13 * 120 = 1560 bytes.
    const std::uintmax_t tail = std::min(t.size, want);
    std::string text(static_cast<std::size_t>(tail), '\0');
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::pread(fd, text.data(), text.size(), static_cast<off_t>(t.size - tail)) !=
                      static_cast<ssize_t>(text.size())) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        stop_run(fstr("(a)", std::string(who) + " cannot read " + file + ": " + std::strerror(e)),
                 "ERROR: reading " + file);
    }
    ::close(fd);
    // Lines with their offsets; the first one is cut unless the tail is the whole file.
    struct line {
        std::uintmax_t at;
        std::string_view text;
        bool whole;
    };
    std::vector<line> lines;
    std::size_t p = 0;
    // A tail that starts inside the file most likely starts inside a line, so reading begins after
    // the first line end. Without one there, p reaches the end and no line is collected.
    if (tail < t.size) {
        const std::size_t nl = text.find('\n');
        p = nl == std::string::npos ? text.size() : nl + 1;
    }
    while (p < text.size()) {
        const std::size_t nl = text.find('\n', p);
        const std::size_t e = nl == std::string::npos ? text.size() : nl;
        // Offsets count from the start of the file: with size 5000, tail 1560 and p 40 the line is
        // at 3480. Only the last line can have whole false.
        lines.push_back(
            {t.size - tail + p, std::string_view(text).substr(p, e - p), nl != std::string::npos});
        p = e + 1;
    }
    if (lines.empty()) return t;
    // The closing line is tested before any record, so the next record starts where "$end" stands
    // and covers it.
    if (trim_right(lines.back().text) == "$end") {
        t.closed = true;
        t.append_at = lines.back().at;
        return t;
    }
    const auto is_head = [&](std::string_view l) {
        return head == head_kind::cycle_line ? l.find("cycle =") != std::string_view::npos
                                             : l.substr(0, 10) == " Energy = ";
    };
    // Searches backwards, so the first head found belongs to the last record. When the tail holds
    // no head, append_at remains the file size.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (!is_head(lines[i].text)) continue;
        std::int64_t whole = 0;
        for (std::size_t k = i + 1; k < lines.size(); ++k)
            whole += lines[k].whole ? 1 : 0;
        // The head of an energy record is its second line, so the record starts one line earlier,
        // unless the head is the first line collected.
        const std::size_t start = head == head_kind::energy_line && i > 0 ? i - 1 : i;
        // Too few complete lines after the head, or a head without its line end, make the record
        // incomplete, and the next one goes over it from its start.
        if (whole < body || !lines[i].whole) {
            t.partial = true;
            t.append_at = lines[start].at;
            return t;
        }
        // Whatever follows a whole record is the start of one that was cut short.
        if (i + 1 + static_cast<std::size_t>(body) < lines.size()) {
            t.partial = true;
            t.append_at = lines[i + 1 + static_cast<std::size_t>(body)].at;
            return t;
        }
        break;
    }
    // A record that passed both tests ends in a complete line, so this becomes true only when no
    // head was found in the tail.
    t.need_newline = !lines.back().whole;
    return t;
}

void write_history_at(const std::string& file, std::uintmax_t offset, const std::string& text,
                      std::string_view who) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) write_failure(who, file, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        write_failure(who, file, e);
    }
    // What the new text covers of the old file (its "$end" line, a record cut short) is kept, so that a
    // write that fails half-way (a full disk, the file-size limit) can leave the file as it was.
    const auto old_size = static_cast<std::uintmax_t>(st.st_size);
    // Empty when offset is at or beyond the old end, since a plain append covers nothing.
    std::string old_tail(offset < old_size ? static_cast<std::size_t>(old_size - offset) : 0, '\0');
    if (!old_tail.empty() && ::pread(fd, old_tail.data(), old_tail.size(), static_cast<off_t>(offset)) !=
                                 static_cast<ssize_t>(old_tail.size())) {
        const int e = errno;
        ::close(fd);
        write_failure(who, file, e);
    }
    // Setting the old size first drops what the new text added, or regains the length if the file
    // was already cut; then the saved bytes go back. It ends in write_failure with the error
    // passed in, so it never returns and the write loop cannot go on after it.
    auto restore_and_fail = [&](int e) {
        if (::ftruncate(fd, static_cast<off_t>(old_size)) == 0 && !old_tail.empty())
            for (std::size_t done = 0; done < old_tail.size();) {
                const ssize_t n = ::pwrite(fd, old_tail.data() + done, old_tail.size() - done,
                                           static_cast<off_t>(offset + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
        ::close(fd);
        write_failure(who, file, e);
    };
    // The cut is needed only when the new text ends before the old file does. With old size 1000
    // and offset 995, a text of 3 bytes would leave 2 old bytes behind it, while one of 400 covers
    // them all.
    if (old_size > offset + text.size() && ::ftruncate(fd, static_cast<off_t>(offset)) != 0)
        restore_and_fail(errno);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) restore_and_fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) write_failure(who, file, errno);
}

} // namespace qx::uff
