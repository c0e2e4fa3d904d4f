#include "utilib/group_rewrite.hpp"

#include "utilib/dialogue.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <vector>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qx {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t out_unit = 6;
constexpr std::size_t line_length = 1024;

int default_read_line(std::int64_t unit, std::string& buf, std::size_t declared_len) {
    return fio::read_line(unit, buf, declared_len);
}
group_rewrite_testing::read_line_fn read_line_impl = default_read_line;

int read_line(std::int64_t unit, std::string& buf) {
    return read_line_impl(unit, buf, line_length);
}
// A line as read_line gives it, but without the blanks that pad it: for the copies, which write every line
// without its trailing blanks and look only at its text (a line cut at the same length).
int read_text_line(std::int64_t unit, std::string& buf) {
    const int ios = read_line_impl(unit, buf, 0);
    if (ios == 0 && buf.size() > line_length) buf.resize(line_length);
    return ios;
}

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A group line for key: key at column 1 of the line as read, then the end of the text or a character that
// is neither a letter nor '_'.
bool is_occurrence(std::string_view line, std::string_view key) {
    if (!starts_with(line, key)) return false;
    if (key.size() >= len_trim(line)) return true;
    const char c = line[key.size()];
    return !(is_letter(c) || c == '_');
}

int write_line(std::int64_t unit, std::string_view line) {
    std::string text(trim_right(line));
    text += '\n';
    return fio::write_text(unit, text);
}

int open_text(std::int64_t unit, std::string_view name, fio::file_status status = fio::file_status::unknown,
              fio::file_position position = fio::file_position::asis) {
    fio::open_spec spec;
    spec.file = std::string(name);
    spec.status = status;
    spec.form = fio::file_form::formatted;
    spec.position = position;
    return fio::open(unit, spec);
}

// " (<file>: <reason>)" of the unit's last failure, empty when none is known.
std::string reason_of(std::int64_t unit) {
    const std::string r = fio::failure_text(unit);
    return r.empty() ? r : " (" + r + ")";
}

[[noreturn]] void io_failure(const char* routine, const char* what, const char* label, std::int64_t unit) {
    std::string line =
        lstr(std::string(" ") + routine + ": error while " + what + " unit " + label + "=", unit);
    const std::string reason = reason_of(unit);
    line.insert(line.size() - 1, reason);
    fio::write_text(out_unit, line);
    quit(std::string("fatal error in routine ") + routine + "." + reason);
}
[[noreturn]] void read_failure(const char* routine, const char* label, std::int64_t unit) {
    io_failure(routine, "reading from", label, unit);
}

void close_or_stop(std::int64_t unit, bool keep, const char* what) {
    if (fio::close(unit, keep) == 0) return;
    const std::string reason = reason_of(unit);
    std::string out = fstr("(/,a,i4,a,/)", what, unit, reason);
    if (fio::inquire_unit(unit).opened) out += fstr("(a)", " nevertheless, inquire returns opened = .true. ");
    fio::write_text(out_unit, out);
    quit("fatal error in routine plumm." + reason);
}

// What plisch left on a temporary unit for plumm: the group being rewritten, its file, and how many lines
// plisch copied before the caller's new lines.
struct rewrite_state {
    std::string key, file;
    std::int64_t head = 0;
};
std::map<std::int64_t, rewrite_state>& rewrites() {
    static std::map<std::int64_t, rewrite_state> m;
    return m;
}

// The first word of text (blanks, tabs, commas, '=' between words; a line end ends it) that reads as a
// number but not as a finite one; empty when there is none.
std::string_view nonfinite_word(std::string_view text) {
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '=' || c == '\n'; };
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && separator(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !separator(text[end])) ++end;
        if (end > at && nonfinite_number(text.substr(at, end - at))) return text.substr(at, end - at);
        at = end;
    }
    return {};
}

// Whether file holds a group line for key before its "$end".
bool has_group(std::string_view file, std::string_view key) {
    std::int64_t unit = file_utils::getunit(file);
    bool found = false;
    if (open_text(unit, file, fio::file_status::old_file) == 0) {
        std::string line;
        while (!found && fio::read_line(unit, line, line_length) == 0 && !starts_with(line, "$end"))
            found = is_occurrence(line, key);
    }
    file_utils::releaseunit(unit);
    return found;
}

} // namespace

namespace group_rewrite_testing {
read_line_fn set_read_line(read_line_fn fn) {
    const read_line_fn old = read_line_impl;
    read_line_impl = fn ? fn : default_read_line;
    return old;
}
} // namespace group_rewrite_testing

void plisch(std::int64_t iunit, std::int64_t itmp, std::int64_t mode, std::int64_t& count,
            std::string_view file, std::string_view keyword) {
    const std::string_view key = trim_right(keyword);
    const std::string_view name = trim_right(file);
    if (key.empty()) quit(" <plisch> : zero length of keyword ");
    if (name.empty()) quit(" <plisch> : zero length of file name ");
    const std::int64_t in = iunit < 0 ? -iunit : iunit;
    const std::int64_t tmp = itmp < 0 ? -itmp : itmp;
    if (iunit > 0 && open_text(iunit, name) != 0) {
        const std::string reason = reason_of(iunit);
        fio::write(out_unit, "(/,3a,i4,a,/)", " <plisch> : cannot connect file = ", name, " to unit ", iunit,
                   reason);
        quit("fatal error in routine plisch." + reason);
    }
    fio::rewind(in);
    const fs::path target = rewrite_target(name);
    remove_stale_scratch(target);
    if (itmp > 0 && open_text(itmp, scratch_path(target).string(), fio::file_status::new_file) != 0) {
        const std::string reason = reason_of(itmp);
        fio::write(out_unit, "(/,a,i4,a,/)", " <plisch> : cannot connect scratch file to unit ", itmp,
                   reason);
        quit("fatal error in routine plisch." + reason);
    }
    fio::rewind(tmp);

    std::int64_t met = 0, removed = 0, copied = 0;
    std::string line;
    // Nothing has been written to the file yet; only our own temporary goes.
    auto copy = [&](std::string_view l) {
        if (write_line(tmp, l) == 0) return void(++copied);
        if (itmp > 0) fio::close(tmp, false);
        io_failure("plisch", "writing to", "itmp", tmp);
    };
    auto next = [&]() {
        const int ios = read_text_line(in, line);
        if (ios > 0) {
            // Nothing has been written to the file yet; only our own temporary goes.
            if (itmp > 0) fio::close(tmp, false);
            read_failure("plisch", "iunit", in);
        }
        return ios == 0;
    };
    bool pending = false; // a '$' line met while dropping a body, to be looked at again
    while (pending || next()) {
        pending = false;
        if (starts_with(line, "$end")) {
            fio::backspace(in);
            break;
        }
        if (!is_occurrence(line, key)) {
            copy(line);
            continue;
        }
        const std::int64_t k = ++met;
        bool remove;
        if (mode == 2) {
            fio::write(out_unit, "(a,/,3a,/,a)", " do you want to replace the data group ", " ---> ",
                       trim_right(line), " <--- ", " DEFAULT(n) ");
            std::string answer(line_length, ' ');
            rzeile(answer);
            remove = janein(answer, 0, std::int64_t(answer.size()));
        } else {
            remove = !(count > 0 && k != count);
        }
        if (!remove) {
            if (mode >= 1) fio::write(out_unit, "(/,3a,i4,/)", " copied data group ", key, " no. ", k);
            copy(line);
            continue;
        }
        ++removed;
        if (mode >= 1)
            fio::write(out_unit, "(/,3a,i4,/,a,/)", " skipped data group ", key, " no. ", k,
                       " => data group may be modified or removed ");
        if (k == -count) {
            if (mode >= 1) fio::write(out_unit, "(/,a,/)", " calling program may read data group ");
            break;
        }
        bool dollar = false;
        while (next())
            if (!line.empty() && line[0] == '$') {
                dollar = true;
                break;
            }
        if (!dollar) break;
        if (k == count) {
            fio::backspace(in);
            break;
        }
        pending = true;
    }
    count = met - removed;
    rewrites()[tmp] = {std::string(key), std::string(name), copied};
}

void plumm(std::int64_t iunit, std::int64_t itmp) {
    const std::int64_t in = iunit < 0 ? -iunit : iunit;
    const std::int64_t tmp = itmp < 0 ? -itmp : itmp;
    // A failure before the file is replaced leaves it as it was; only our own temporary goes.
    auto stop = [&](const char* what, const char* label, std::int64_t unit) {
        if (itmp > 0) fio::close(tmp, false);
        io_failure("plumm", what, label, unit);
    };
    auto stop_reading = [&](const char* label, std::int64_t unit) { stop("reading from", label, unit); };

    std::string line;
    bool saw_end = false;
    std::int64_t tail = 0; // the lines of the old file after the group, and the "$end" added
    for (;;) {
        const int ios = read_text_line(in, line);
        if (ios < 0) break;
        if (ios > 0) stop_reading("iunit", in);
        if (starts_with(line, "$end")) saw_end = true;
        if (write_line(tmp, line) != 0) stop("writing to", "itmp", tmp);
        ++tail;
    }
    if (!saw_end) {
        if (write_line(tmp, "$end") != 0) stop("writing to", "itmp", tmp);
        ++tail;
    }
    // A write that failed on the way (the caller's lines too: disk full, file-size limit) shows here,
    // before the scratch file is read back as if it were complete.
    if (fio::flush(tmp) != 0) stop("writing to", "itmp", tmp);

    fio::rewind(tmp);
    // The new text is the file's lines without their trailing blanks, blank lines left out; the lines
    // themselves are all it holds. Where each of the caller's lines starts in it is noted as it goes by,
    // for the check below (the caller's lines end where the lines copied after the group begin).
    std::string text;
    bool only_end = true;
    std::vector<std::size_t> starts; // the text offsets of the lines from the caller's first on
    const auto state = rewrites().find(tmp);
    const std::int64_t head = state != rewrites().end() ? state->second.head : -1;
    for (std::int64_t k = 0;; ++k) {
        const int ios = read_text_line(tmp, line);
        if (ios < 0) break;
        if (ios > 0) stop_reading("itmp", tmp);
        if (head >= 0 && k >= head) starts.push_back(text.size());
        const std::string_view t = trim_right(line);
        if (t.empty()) continue;
        only_end = only_end && t == "$end";
        text += t;
        text += '\n';
    }
    // The caller's new lines are a result: NaN or an infinity there stops the run before the file changes.
    // Each is checked once, here.
    if (head >= 0) {
        const rewrite_state st = state->second;
        rewrites().erase(state);
        const std::size_t caller = starts.size() > std::size_t(tail) ? starts.size() - std::size_t(tail) : 0;
        const std::size_t end = caller < starts.size() ? starts[caller] : text.size();
        const std::string_view written = std::string_view(text).substr(0, end);
        for (std::size_t k = 0; k < caller; ++k) {
            const std::size_t from = starts[k];
            const std::size_t to = k + 1 < caller ? starts[k + 1] : end;
            const std::string_view l = written.substr(from, to - from);
            const std::string_view word = nonfinite_word(l);
            if (word.empty()) continue;
            if (itmp > 0) fio::close(tmp, false);
            // the line without its '\n' (a line holding a word is no blank line, so it has one)
            refuse_nonfinite_word(word,
                                  number_place("the new " + st.key, st.file, l.substr(0, l.size() - 1)));
        }
    }

    const fs::path target = rewrite_target(fio::inquire_unit(in).name);
    std::error_code ec;
    const bool delete_file = only_end && iunit > 0;

    fs::path fresh;
    if (!delete_file) {
        fresh = scratch_path(target);
        const fs::file_status st = fs::status(target, ec);
        const fs::perms perms = ec || st.permissions() == fs::perms::unknown
                                    ? fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read
                                    : st.permissions();
        if (const durable_write w = write_new_file(fresh, text, unsigned(perms)); !w) {
            if (itmp > 0) fio::close(tmp, false);
            const std::string reason = " (" + failure_text(w, target, fresh) + ")";
            fio::write(out_unit, "(/,3a,/)", " <plumm> : cannot write the new version of ", target.string(),
                       reason);
            quit("fatal error in routine plumm." + reason);
        }
    }

    if (itmp > 0) close_or_stop(tmp, false, " <plumm> : cannot close scratch unit ");
    if (iunit > 0) close_or_stop(in, true, " <plumm> : cannot close unit ");
    if (delete_file) {
        fs::remove(target, ec);
        return;
    }
    fs::rename(fresh, target, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(fresh, ignore);
        const std::string reason = " (" + target.string() + ": " + ec.message() + ")";
        fio::write(out_unit, "(/,3a,/)", " <plumm> : cannot replace ", target.string(), reason);
        quit("fatal error in routine plumm." + reason);
    }
    sync_directory(target);
    if (iunit < 0) {
        // The caller keeps its unit: connect it to the new file, positioned after the last line as a
        // copy back would have left it.
        fio::close(in, true);
        if (open_text(in, target.string(), fio::file_status::old_file, fio::file_position::append) != 0) {
            fio::write(out_unit, "(/,3a,i4,/)", " <plumm> : cannot connect file = ", target.string(),
                       " to unit ", in);
            quit("fatal error in routine plumm.");
        }
    }
}

void remopt(std::string_view keyword, std::string_view file) {
    std::int64_t in = file_utils::getunit("tmp.1.rmopt");
    std::int64_t tmp = file_utils::getunit("tmp.2.rmopt");
    std::int64_t count = 1;
    plisch(in, tmp, 0, count, file, keyword);
    plumm(in, tmp);
    file_utils::releaseunit(in, "keep");
    file_utils::releaseunit(tmp, "delete");
}

void wrlopt2(std::string_view keyword, std::string_view line, std::string_view file) {
    std::int64_t in = file_utils::getunit(file);
    std::int64_t tmp = file_utils::getunit("tmp.wrlopt2");
    std::int64_t count = 1;
    plisch(in, tmp, 0, count, file, keyword);
    write_line(tmp, line);
    plumm(in, tmp);
    file_utils::releaseunit(in, "keep");
    file_utils::releaseunit(tmp, "delete");
}

void wrropt(std::string_view keyword, double value, std::string_view file, std::int64_t iunit,
            std::int64_t itmp) {
    const std::int64_t tmp = itmp < 0 ? -itmp : itmp;
    std::int64_t count = 1;
    plisch(iunit, -tmp, 0, count, file, keyword);
    fio::write(tmp, "(a,1x,e18.8)", trim_right(keyword), value);
    plumm(iunit, -tmp);
}

void wriopt(std::string_view keyword, std::int64_t value, std::string_view file, std::int64_t iunit,
            std::int64_t itmp) {
    const std::int64_t tmp = itmp < 0 ? -itmp : itmp;
    std::int64_t count = 1;
    plisch(iunit, -tmp, 0, count, file, keyword);
    write_line(tmp, fstr("(a,1x,i8)", keyword, value));
    plumm(iunit, -tmp);
}

void resopt(std::string_view file, std::string_view group, std::int64_t glen, std::string_view flag,
            std::int64_t flen) {
    auto first = [](std::string_view s, std::int64_t n) {
        return s.substr(0, std::min<std::size_t>(std::size_t(std::max<std::int64_t>(n, 0)), s.size()));
    };
    const std::string_view g = first(group, glen), f = first(flag, flen);
    fio::write(out_unit, "(/,1x,4a,/)", g, " flag '", f, "' will be switched off !");
    // Without the group the rewrite below would step back onto a line already copied and write it twice.
    if (!has_group(file, trim_right(g))) return;

    std::int64_t in = file_utils::getunit(file);
    std::int64_t tmp = file_utils::getunit("tmp.output");
    std::int64_t count = -1;
    plisch(in, tmp, 0, count, file, g);
    fio::backspace(in);
    const std::string off = pad_to(" off", f.size() + 1);
    std::string line;
    for (;;) {
        const int ios = read_line(in, line);
        if (ios < 0) break;
        if (ios > 0) read_failure("resopt", "iunit", in);
        if (!line.empty() && line[0] == '#') {
            write_line(tmp, line);
            continue;
        }
        if (!line.empty() && line[0] == '$' && line.find(g) == std::string::npos) {
            fio::backspace(in);
            break;
        }
        const std::size_t p = f.empty() ? std::string::npos : line.find(f);
        if (p != std::string::npos)
            line.replace(p, std::min(off.size(), line.size() - p), off.substr(0, line.size() - p));
        write_line(tmp, line);
    }
    plumm(in, tmp);
    file_utils::releaseunit(in, "keep");
    file_utils::releaseunit(tmp, "delete");
}

void wrfref(std::string_view keyword, std::string_view target, std::string_view file) {
    auto name80 = [](std::string_view s) { return s.substr(0, std::size_t(lstr_len(s, 80))); };
    if (name80(file) == name80(target)) return;
    std::int64_t in = file_utils::getunit(file);
    std::int64_t tmp = file_utils::getunit("tmp.wrfref");
    std::int64_t count = 0;
    plisch(in, tmp, 0, count, file, keyword);
    write_line(tmp, std::string(keyword.substr(0, std::size_t(lstr_len(keyword)))) +
                        " file=" + std::string(name80(target)));
    plumm(in, tmp);
    file_utils::releaseunit(in, "keep");
    file_utils::releaseunit(tmp, "delete");
}

} // namespace qx
