#include "utilib/fortran_unit.hpp"

#include "utilib/error_stream.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace qx::fio {

namespace {

namespace fs = std::filesystem;

// gfortran splits records longer than this into subrecords; so do we, so that files cross both ways.
constexpr std::int64_t max_subrecord = 2147483639;
constexpr std::size_t max_line_length = std::size_t(1) << 20;

enum class last_op { none, read, write };

struct unit_state {
    std::FILE* f = nullptr;
    std::string name; // as opened
    fs::path canon;   // for inquiry by name
    open_spec spec;
    last_op last = last_op::none;
    // An existing file is opened for reading; the first write opens it again for writing as well, so
    // that a file only read (an input, the basis library) is never opened read-write.
    bool writable = false;
    std::int64_t nextrec = 1; // direct access
};

std::mutex mu;
std::map<std::int64_t, unit_state>& units() {
    static std::map<std::int64_t, unit_state> m;
    return m;
}

std::map<std::int64_t, failure>& failures() {
    static std::map<std::int64_t, failure> m;
    return m;
}

// The console units are the process's standard streams; library code writes to unit 6, and a program
// that wants its output checked or elsewhere gives std::cout another buffer (checked_stdout).
std::ostream* console_stream(std::int64_t u) {
    return u == 6 ? &std::cout : u == 0 ? &std::cerr : nullptr;
}

std::string console_name(std::int64_t u) {
    return u == 6 ? "standard output" : u == 0 ? "standard error" : u == 5 ? "standard input" : "";
}

// Records a failure of unit on file with the errno of the moment, and hands back the error status.
int failed(std::int64_t unit, const std::string& file, bool writing, int err = errno) {
    failures()[unit] = failure{file, err, writing, {}};
    return iostat_error;
}

bool console(std::int64_t u) {
    return u == 0 || u == 5 || u == 6;
}

unit_state* find(std::int64_t u) {
    auto it = units().find(u);
    return it == units().end() ? nullptr : &it->second;
}

fs::path canonical_of(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(name), ec);
    return ec ? fs::absolute(fs::path(name), ec) : p;
}

void close_state(unit_state& s) {
    if (s.f) std::fclose(s.f);
    s.f = nullptr;
}

// Opens the file of a unit opened for reading again for reading and writing, at the same position. The
// open goes through the descriptor (so it is the same file even when its name has gone or been taken
// since), by name only where /proc is not mounted.
bool make_writable(std::int64_t unit, unit_state& s) {
    if (s.spec.read_only) {
        failed(unit, s.name, true, EBADF);
        return false;
    }
    errno = 0;
    const off_t at = ftello(s.f);
    if (at < 0) {
        failed(unit, s.name, true);
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(s.f));
    int fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = ::open(s.name.c_str(), O_RDWR | O_CLOEXEC);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
    if (!f) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        failed(unit, s.name, true, err);
        return false;
    }
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    if (fseeko(f, at, SEEK_SET) != 0) {
        const int err = errno;
        std::fclose(f);
        failed(unit, s.name, true, err);
        return false;
    }
    std::fclose(s.f);
    s.f = f;
    s.writable = true;
    return true;
}

// Before a read after a write (or the other way round) stdio needs a seek. A write on a sequential file
// makes that record the last one, so whatever followed it goes.
// A failure is recorded for unit; one that flushes data still buffered from writing counts as a write.
bool prepare(std::int64_t unit, unit_state& s, last_op next) {
    if (s.last == next) return true;
    if (next == last_op::write && !s.writable && !make_writable(unit, s)) return false;
    errno = 0;
    if (s.last == last_op::write && (std::fflush(s.f) != 0 || std::ferror(s.f))) {
        failed(unit, s.name, true);
        return false;
    }
    const off_t at = ftello(s.f);
    if (at < 0 || std::fseek(s.f, 0, SEEK_CUR) != 0) {
        failed(unit, s.name, next == last_op::write);
        return false;
    }
    if (next == last_op::write && s.spec.access == file_access::sequential) {
        errno = 0;
        if (std::fflush(s.f) != 0 || (ftruncate(fileno(s.f), at) != 0 && errno != EINVAL)) {
            failed(unit, s.name, true);
            return false;
        }
    }
    s.last = next;
    return true;
}

bool read_exact(std::FILE* f, void* p, std::size_t n) {
    return n == 0 || std::fread(p, 1, n, f) == n;
}

std::int32_t get_marker(const unsigned char* b) {
    std::uint32_t v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                      std::uint32_t(b[3]) << 24;
    return static_cast<std::int32_t>(v);
}
void put_marker(unsigned char* b, std::int32_t m) {
    const auto v = static_cast<std::uint32_t>(m);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

// One line of a formatted unit, without its line end (a CR before it goes too).
int get_line(std::int64_t unit, std::string& out) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s) {
        if (unit != 5) return iostat_error;
        if (!std::getline(std::cin, out)) return std::cin.eof() ? iostat_end : iostat_error;
    } else {
        if (s->spec.form != file_form::formatted || s->spec.access != file_access::sequential)
            return iostat_error;
        if (!prepare(unit, *s, last_op::read)) return iostat_error;
        // The files are files of records: a line beyond the bound (a device of zeros, a binary file) is
        // refused before it can take the memory. The line comes in pieces through fgets, which finds the
        // line end inside the stream's buffer; a piece ends at the NUL fgets puts behind what it read,
        // found from the back of a piece filled beforehand with another character, so that NULs inside
        // the line are kept as they are.
        out.clear();
        errno = 0;
        constexpr int piece = 256;
        char buf[piece];
        for (;;) {
            std::memset(buf, '\n', sizeof buf);
            if (!std::fgets(buf, piece, s->f)) {
                if (std::ferror(s->f)) return failed(unit, s->name, false);
                if (out.empty()) return iostat_end;
                break;
            }
            const auto* nul = static_cast<const char*>(::memrchr(buf, '\0', sizeof buf));
            const std::size_t k = nul ? std::size_t(nul - buf) : 0;
            const bool ended = k > 0 && buf[k - 1] == '\n';
            out.append(buf, ended ? k - 1 : k);
            if (out.size() > max_line_length) {
                failures()[unit] = failure{s->name, 0, false,
                                           "a line longer than " + std::to_string(max_line_length) +
                                               " characters"};
                return iostat_error;
            }
            if (ended) break;
        }
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return iostat_ok;
}

struct unit_source {
    std::int64_t unit;
    std::string buf;
    static int next(void* ctx, std::string_view& rec) {
        auto* u = static_cast<unit_source*>(ctx);
        const int st = get_line(u->unit, u->buf);
        rec = u->buf;
        return st;
    }
};

template <class T> void append_le(std::vector<std::byte>& buf, T v) {
    auto bits = std::bit_cast<std::array<std::byte, sizeof(T)>>(v);
    if constexpr (std::endian::native == std::endian::big) std::reverse(bits.begin(), bits.end());
    buf.insert(buf.end(), bits.begin(), bits.end());
}

template <class T> bool take_le(std::span<const std::byte> rec, std::size_t& pos, T& v) {
    if (rec.size() - pos < sizeof(T)) return false;
    std::array<std::byte, sizeof(T)> bits;
    std::memcpy(bits.data(), rec.data() + pos, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(bits.begin(), bits.end());
    v = std::bit_cast<T>(bits);
    pos += sizeof(T);
    return true;
}

} // namespace

int open(std::int64_t unit, const open_spec& spec) {
    std::lock_guard lock(mu);
    if (unit < 0) return iostat_error;
    if (spec.access == file_access::direct && spec.recl <= 0) return iostat_error;
    if (unit_state* old = find(unit)) {
        close_state(*old);
        units().erase(unit);
    }
    unit_state s;
    s.spec = spec;
    failures().erase(unit);
    if (spec.status == file_status::scratch) {
        s.f = std::tmpfile();
        if (!s.f) return failed(unit, "a scratch file", true);
        s.writable = true;
    } else {
        if (spec.file.empty()) return iostat_error;
        s.name = spec.file;
        s.canon = canonical_of(spec.file);
        for (const auto& [u, other] : units())
            if (!other.canon.empty() && other.canon == s.canon) return iostat_error; // open on another unit
        std::error_code ec;
        const bool exists = fs::exists(spec.file, ec);
        switch (spec.status) {
        case file_status::old_file:
            if (!exists) return iostat_error;
            break;
        case file_status::new_file:
            if (exists) return iostat_error;
            break;
        default:
            break;
        }
        const bool create = !exists || spec.status == file_status::replace;
        if (spec.read_only) {
            if (create) return iostat_error;
            s.f = std::fopen(spec.file.c_str(), "rb");
        } else if (spec.no_follow) {
            const int fd = ::open(spec.file.c_str(),
                                  O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0666);
            if (fd >= 0) {
                s.f = ::fdopen(fd, create ? "w+b" : "r+b");
                if (!s.f) {
                    const int err = errno;
                    ::close(fd);
                    errno = err;
                }
            }
            s.writable = true;
        } else if (create) {
            s.f = std::fopen(spec.file.c_str(), "w+b");
            s.writable = true;
        } else {
            // Made writable by the first write. Without O_NONBLOCK the open of a pipe would wait for a
            // writer; the reads stay blocking.
            const int fd = ::open(spec.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                s.f = ::fdopen(fd, "rb");
                if (!s.f) {
                    const int err = errno;
                    ::close(fd);
                    errno = err;
                }
            }
        }
        if (!s.f) return failed(unit, spec.file, false);
        // Reading a directory fails only at the first read; a directory is no file of the program's.
        struct stat st {};
        if (::fstat(fileno(s.f), &st) == 0 && S_ISDIR(st.st_mode)) {
            close_state(s);
            return failed(unit, spec.file, false, EISDIR);
        }
    }
    std::setvbuf(s.f, nullptr, _IOFBF, 1 << 16);
    if (spec.position == file_position::append && std::fseek(s.f, 0, SEEK_END) != 0) {
        close_state(s);
        return iostat_error;
    }
    units().emplace(unit, std::move(s));
    return iostat_ok;
}

int close(std::int64_t unit, bool keep) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s) {
        if (std::ostream* os = console_stream(unit)) os->flush();
        return iostat_ok;
    }
    // The data of a file that goes anyway need not have reached it.
    const bool drop = !keep && !s->name.empty() && s->spec.status != file_status::scratch;
    errno = 0;
    const bool ok = std::fclose(s->f) == 0;
    s->f = nullptr;
    int st = iostat_ok;
    if (!ok && !drop) st = failed(unit, s->name, s->last == last_op::write);
    if (drop) {
        std::error_code ec;
        if (!fs::remove(s->name, ec) && ec) st = failed(unit, s->name, true, ec.value());
    }
    close_state(*s);
    units().erase(unit);
    return st;
}

inquiry inquire_unit(std::int64_t unit) {
    std::lock_guard lock(mu);
    inquiry q;
    if (unit_state* s = find(unit)) {
        q.exists = true;
        q.opened = true;
        q.unit = unit;
        q.name = s->name;
        q.form = s->spec.form;
        q.access = s->spec.access;
        q.recl = s->spec.recl;
        if (s->spec.access == file_access::direct) q.nextrec = s->nextrec;
    } else if (console(unit)) {
        q.exists = true;
        q.opened = true;
        q.unit = unit;
    } else {
        q.exists = unit >= 0;
    }
    return q;
}

inquiry inquire_file(std::string_view name) {
    std::lock_guard lock(mu);
    inquiry q;
    std::error_code ec;
    q.exists = fs::exists(fs::path(name), ec);
    q.name = std::string(name);
    const fs::path c = canonical_of(std::string(name));
    for (const auto& [u, s] : units()) {
        if (!s.canon.empty() && s.canon == c) {
            q.opened = true;
            q.unit = u;
            q.form = s.spec.form;
            q.access = s.spec.access;
            q.recl = s.spec.recl;
            break;
        }
    }
    return q;
}

failure last_failure(std::int64_t unit) {
    std::lock_guard lock(mu);
    const auto it = failures().find(unit);
    return it == failures().end() ? failure{} : it->second;
}

std::string failure_text(std::int64_t unit) {
    const failure f = last_failure(unit);
    if (f.file.empty() && f.error == 0 && f.reason.empty()) return {};
    const std::string file = f.file.empty() ? "unit " + std::to_string(unit) : f.file;
    if (!f.reason.empty()) return file + ": " + f.reason;
    return f.error == 0 ? file : file + ": " + std::strerror(f.error);
}

int rewind(std::int64_t unit) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s) return console(unit) ? iostat_ok : iostat_error;
    errno = 0;
    if (std::fflush(s->f) != 0) return failed(unit, s->name, true);
    if (std::fseek(s->f, 0, SEEK_SET) != 0) return failed(unit, s->name, false);
    s->last = last_op::none;
    return iostat_ok;
}

int backspace(std::int64_t unit) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s || s->spec.access != file_access::sequential) return iostat_error;
    std::fflush(s->f);
    off_t pos = ftello(s->f);
    if (pos < 0) return iostat_error;
    if (pos == 0) return iostat_ok;
    const int fd = fileno(s->f);
    if (s->spec.form == file_form::unformatted) {
        // Back over the trailing markers: a negative one means an earlier subrecord of the same record.
        for (;;) {
            unsigned char b[4];
            if (pos < 8 || ::pread(fd, b, 4, pos - 4) != 4) return iostat_error;
            const std::int32_t t = get_marker(b);
            const off_t len = t < 0 ? -static_cast<off_t>(t) : t;
            pos -= len + 8;
            if (pos < 0) return iostat_error;
            if (t >= 0) break;
        }
    } else {
        // The line before the position ends at pos-1 (its '\n'), or at pos for a last line without one.
        char c;
        if (::pread(fd, &c, 1, pos - 1) != 1) return iostat_error;
        off_t end = c == '\n' ? pos - 1 : pos;
        off_t start = 0;
        char buf[4096];
        for (off_t hi = end; hi > 0;) {
            const off_t lo = hi > static_cast<off_t>(sizeof buf) ? hi - static_cast<off_t>(sizeof buf) : 0;
            const ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(hi - lo), lo);
            if (n != hi - lo) return iostat_error;
            bool found = false;
            for (ssize_t j = n - 1; j >= 0; --j) {
                if (buf[j] == '\n') {
                    start = lo + j + 1;
                    found = true;
                    break;
                }
            }
            if (found) break;
            hi = lo;
        }
        pos = start;
    }
    if (fseeko(s->f, pos, SEEK_SET) != 0) return iostat_error;
    s->last = last_op::none;
    return iostat_ok;
}

int flush(std::int64_t unit) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s) {
        std::ostream* os = console_stream(unit);
        if (!os) return unit == 5 ? iostat_ok : iostat_error;
        errno = 0;
        os->flush();
        return *os ? iostat_ok : failed(unit, console_name(unit), true);
    }
    errno = 0;
    if (std::fflush(s->f) != 0) return failed(unit, s->name, true);
    // A write that failed earlier (its data lost while buffered) leaves the error indicator set; the
    // reason recorded then stands.
    if (!std::ferror(s->f)) return iostat_ok;
    const auto it = failures().find(unit);
    return it != failures().end() && it->second.writing ? iostat_error : failed(unit, s->name, true, EIO);
}

int read_line(std::int64_t unit, std::string& buf, std::size_t declared_len) {
    const int st = get_line(unit, buf);
    if (st != iostat_ok) return st;
    if (declared_len > 0) buf.resize(declared_len, ' ');
    return iostat_ok;
}

int write_text(std::int64_t unit, std::string_view text) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s) {
        std::ostream* os = console_stream(unit);
        if (!os) return iostat_error;
        errno = 0;
        os->write(text.data(), static_cast<std::streamsize>(text.size()));
        return *os ? iostat_ok : failed(unit, console_name(unit), true);
    }
    if (s->spec.form != file_form::formatted || s->spec.access != file_access::sequential)
        return iostat_error;
    if (!prepare(unit, *s, last_op::write)) return iostat_error;
    errno = 0;
    // stdio may take the bytes and fail on writing out its buffer: the error indicator tells.
    const bool ok = std::fwrite(text.data(), 1, text.size(), s->f) == text.size() && !std::ferror(s->f);
    return ok ? iostat_ok : failed(unit, s->name, true);
}

int read_items(std::int64_t unit, std::string_view format, std::span<const fref> items) {
    const fortran_format& f = fortran_format::cached(format);
    unit_source src{unit, {}};
    return f.read(&unit_source::next, &src, items);
}

int read_list_items(std::int64_t unit, std::span<const fref> items) {
    unit_source src{unit, {}};
    return list_read(&unit_source::next, &src, items);
}

int write_record(std::int64_t unit, std::span<const std::byte> bytes) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s || s->spec.form != file_form::unformatted || s->spec.access != file_access::sequential)
        return iostat_error;
    if (!prepare(unit, *s, last_op::write)) return iostat_error;
    errno = 0;
    // Subrecords: the leading marker is negative when another follows, the trailing one when another
    // came before.
    std::size_t at = 0;
    bool first = true;
    do {
        const std::size_t n =
            std::min<std::size_t>(bytes.size() - at, static_cast<std::size_t>(max_subrecord));
        const bool more = at + n < bytes.size();
        unsigned char head[4], tail[4];
        put_marker(head, more ? -static_cast<std::int32_t>(n) : static_cast<std::int32_t>(n));
        put_marker(tail, first ? static_cast<std::int32_t>(n) : -static_cast<std::int32_t>(n));
        if (std::fwrite(head, 1, 4, s->f) != 4 ||
            (n > 0 && std::fwrite(bytes.data() + at, 1, n, s->f) != n) || std::fwrite(tail, 1, 4, s->f) != 4)
            return failed(unit, s->name, true);
        at += n;
        first = false;
    } while (at < bytes.size());
    return std::ferror(s->f) ? failed(unit, s->name, true) : iostat_ok;
}

int read_record(std::int64_t unit, std::vector<std::byte>& bytes) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s || s->spec.form != file_form::unformatted || s->spec.access != file_access::sequential)
        return iostat_error;
    if (!prepare(unit, *s, last_op::read)) return iostat_error;
    bytes.clear();
    bool first = true;
    errno = 0;
    for (;;) {
        unsigned char head[4];
        const std::size_t got = std::fread(head, 1, 4, s->f);
        if (got == 0 && first && std::feof(s->f)) return iostat_end;
        if (got != 4) return failed(unit, s->name, false);
        const std::int32_t h = get_marker(head);
        const std::size_t n =
            h < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(h)) : static_cast<std::size_t>(h);
        // A length that the rest of the file cannot hold is a cut or foreign file, not a request for
        // memory.
        struct stat st {};
        const off_t here = ftello(s->f);
        if (::fstat(fileno(s->f), &st) == 0 && S_ISREG(st.st_mode) && here >= 0 &&
            static_cast<std::uint64_t>(n) + 4 > static_cast<std::uint64_t>(std::max<off_t>(st.st_size - here, 0)))
            return failed(unit, s->name, false, 0);
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        unsigned char tail[4];
        if (!read_exact(s->f, bytes.data() + at, n) || !read_exact(s->f, tail, 4))
            return failed(unit, s->name, false);
        const std::int32_t t = get_marker(tail);
        if ((t < 0 ? -static_cast<std::int64_t>(t) : t) != static_cast<std::int64_t>(n))
            return failed(unit, s->name, false, 0);
        first = false;
        if (h >= 0) break;
    }
    return iostat_ok;
}

int write_direct(std::int64_t unit, std::int64_t rec, std::span<const std::byte> bytes) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s || s->spec.access != file_access::direct || rec < 1) return iostat_error;
    const std::int64_t recl = s->spec.recl;
    if (static_cast<std::int64_t>(bytes.size()) > recl) return iostat_error;
    if (!prepare(unit, *s, last_op::write)) return iostat_error;
    errno = 0;
    // A seek writes out what is buffered, so its failure may be a write's.
    if (fseeko(s->f, static_cast<off_t>((rec - 1) * recl), SEEK_SET) != 0) return failed(unit, s->name, true);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), s->f) != bytes.size())
        return failed(unit, s->name, true);
    static const char zeros[4096] = {};
    for (std::int64_t left = recl - static_cast<std::int64_t>(bytes.size()); left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof zeros));
        if (std::fwrite(zeros, 1, n, s->f) != n) return failed(unit, s->name, true);
        left -= static_cast<std::int64_t>(n);
    }
    if (std::ferror(s->f)) return failed(unit, s->name, true);
    s->nextrec = rec + 1;
    return iostat_ok;
}

int read_direct(std::int64_t unit, std::int64_t rec, std::span<std::byte> bytes) {
    std::lock_guard lock(mu);
    unit_state* s = find(unit);
    if (!s || s->spec.access != file_access::direct || rec < 1) return iostat_error;
    const std::int64_t recl = s->spec.recl;
    if (static_cast<std::int64_t>(bytes.size()) > recl) return iostat_error;
    if (!prepare(unit, *s, last_op::read)) return iostat_error;
    errno = 0;
    if (fseeko(s->f, static_cast<off_t>((rec - 1) * recl), SEEK_SET) != 0)
        return failed(unit, s->name, false);
    if (!read_exact(s->f, bytes.data(), bytes.size())) {
        const int err = std::ferror(s->f) ? errno : 0; // 0: the record lies beyond the end
        std::clearerr(s->f);
        return failed(unit, s->name, false, err);
    }
    s->nextrec = rec + 1;
    return iostat_ok;
}

// ---------------------------------------------------------------------------------------------------

record_writer& record_writer::operator<<(std::int64_t v) {
    append_le(buf_, v);
    return *this;
}
record_writer& record_writer::operator<<(double v) {
    append_le(buf_, v);
    return *this;
}
record_writer& record_writer::operator<<(std::string_view text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    buf_.insert(buf_.end(), p, p + text.size());
    return *this;
}
record_writer& record_writer::put(std::span<const double> v) {
    for (double x : v)
        append_le(buf_, x);
    return *this;
}
record_writer& record_writer::put(std::span<const std::int64_t> v) {
    for (std::int64_t x : v)
        append_le(buf_, x);
    return *this;
}

record_reader& record_reader::operator>>(std::int64_t& v) {
    if (ok_ && !take_le(rec_, pos_, v)) ok_ = false;
    return *this;
}
record_reader& record_reader::operator>>(double& v) {
    if (ok_ && !take_le(rec_, pos_, v)) ok_ = false;
    return *this;
}
record_reader& record_reader::get(std::string& text, std::size_t len) {
    if (!ok_ || rec_.size() - pos_ < len) {
        ok_ = false;
        return *this;
    }
    text.assign(reinterpret_cast<const char*>(rec_.data() + pos_), len);
    pos_ += len;
    return *this;
}
record_reader& record_reader::get(std::span<double> v) {
    for (double& x : v)
        *this >> x;
    return *this;
}
record_reader& record_reader::get(std::span<std::int64_t> v) {
    for (std::int64_t& x : v)
        *this >> x;
    return *this;
}

std::ostream& output_stream() {
    return *console_stream(6);
}

std::ostream& error_stream() {
    return *console_stream(0);
}

} // namespace qx::fio
