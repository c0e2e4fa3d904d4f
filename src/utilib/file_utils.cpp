/*
 * Hands out unit numbers from a pool, opens sequential and direct access files on them, and moves
 * vectors and records through them. A process-wide table caches which units are free and the last
 * name seen for each, and refresh brings an entry into line with the I/O layer. A unit is reserved
 * by getunit, connected by open_seq or open_da, and given back by releaseunit, which also sets the
 * caller's variable to -1. Unit errors are reported by io_err, which prints the unit's state and
 * the whole table and then quits unless told to continue. The vector routines at the end take any
 * unit number, pooled or not.
 */
#include "utilib/file_utils.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

namespace qx::file_utils {

// file_utils_init sets this again from sizeof_real8().
std::int64_t recl_unit = 8;

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t out_unit = 6;
// Names stored in the table are cut to this length; remove_file refuses names that would reach it.
constexpr std::size_t recorded_name_length = 512;
constexpr std::int64_t max_reclen = 2147483647;

// Both arrays are indexed by the unit number itself, from 0 to last_unit. A name is not erased
// when its unit becomes free, so it means something only while free is false.
struct unit_table {
    std::array<bool, last_unit + 1> free{};
    std::array<std::string, last_unit + 1> name;
    std::string last_action_open;    // 96 characters at most
    std::string last_action_release; // 40 characters at most
};

// The pool is ready on first use: a program that never calls file_utils_init() still gets its units.
unit_table& table() {
    // The lambda runs once, on the first call. Units below first_pool_unit start as used, since
    // they are not the pool's to give.
    static unit_table t = [] {
        unit_table x;
        for (std::int64_t u = 0; u <= last_unit; ++u)
            x.free[std::size_t(u)] = u >= first_pool_unit;
        return x;
    }();
    return t;
}

bool in_table(std::int64_t unit) {
    return unit >= 0 && unit <= last_unit;
}

std::string lower(std::string_view s) {
    std::string r(s);
    lowcase(r);
    return r;
}

std::string cut(std::string_view s, std::size_t n) {
    return std::string(s.substr(0, std::min(n, s.size())));
}

// Takes the unit's state from the I/O system into the table; a connected unnamed unit gets unnamed_text.
fio::inquiry refresh(std::int64_t unit, std::string_view unnamed_text) {
    auto& t = table();
    const fio::inquiry inq = fio::inquire_unit(unit);
    if (inq.opened && !inq.name.empty()) t.name[unit] = cut(inq.name, recorded_name_length);
    // The flag follows the connection alone. A unit that getunit has reserved but nobody has
    // opened yet turns free again here, so a refresh between the two steps gives up the
    // reservation.
    t.free[unit] = !inq.opened;
    if (inq.opened && inq.name.empty()) t.name[unit] = std::string(unnamed_text);
    return inq;
}

const char* access_word(fio::file_access a) {
    return a == fio::file_access::direct ? "DIRECT" : "SEQUENTIAL";
}
const char* form_word(fio::file_form f) {
    return f == fio::file_form::unformatted ? "UNFORMATTED" : "FORMATTED";
}

std::optional<fio::file_status> parse_status(std::string_view status) {
    const std::string s(trim_right(lower(status)));
    // A blank status counts as unknown, and case and trailing blanks do not matter. Any other word
    // gives nullopt, which open_on_pool reports as an error without trying the open.
    if (s.empty() || s == "unknown") return fio::file_status::unknown;
    if (s == "old") return fio::file_status::old_file;
    if (s == "new") return fio::file_status::new_file;
    if (s == "replace") return fio::file_status::replace;
    if (s == "scratch") return fio::file_status::scratch;
    return std::nullopt;
}

std::optional<fio::file_form> parse_form(std::string_view form) {
    // Unlike the status, a blank form has no default and gives nullopt.
    const std::string s(trim_right(lower(cut(form, 16))));
    if (s == "formatted") return fio::file_form::formatted;
    if (s == "unformatted") return fio::file_form::unformatted;
    return std::nullopt;
}

// The unit a file is connected to, -1 when none. The I/O system is asked by name first; a unit whose
// file was created by its open is also found by comparing the units' own names.
std::int64_t connected_unit(const std::string& name) {
    const fio::inquiry there = fio::inquire_file(name);
    if (there.opened) return there.unit;
    std::error_code ec;
    // Comparing canonical paths lets "./a" match "a" and sees through symbolic links; the weak
    // form also accepts a name that does not exist yet.
    const fs::path want = fs::weakly_canonical(name, ec);
    if (ec) return -1;
    for (std::int64_t u = 0; u <= last_unit; ++u) {
        const fio::inquiry q = fio::inquire_unit(u);
        if (!q.opened || q.name.empty()) continue;
        std::error_code ec2;
        // A unit whose own name cannot be resolved never counts as a match.
        if (fs::weakly_canonical(q.name, ec2) == want && !ec2) return u;
    }
    return -1;
}

// Builds the name of open_seq/open_da: the trimmed file with its numbered extensions.
std::string build_name(std::string_view file, const open_options& opt, const char* too_long) {
    const std::string_view base = trim_right(file);
    // The 150 character limit leaves ten of the 160 for the separators and digits added below.
    if (base.size() > 150) quit(too_long);
    std::string name = pad_to(base, 160);
    if (opt.index1 > 0) strext(name, '.', opt.index1);
    if (opt.index2 > 0) strext(name, '-', opt.index2);
    return std::string(trim_right(name));
}

// Reserves a unit first, so that each error report has a number to show, then checks and opens.
// Returns the unit, or -1 when the open failed and opt.cont let io_err return; without opt.cont an
// error ends the run.
std::int64_t open_on_pool(std::string_view file, bool direct, std::int64_t reclen, const open_options& opt) {
    auto& t = table();
    const char* routine = direct ? "open_da" : "open_seq";
    const std::string name =
        build_name(file, opt, direct ? "open_da: cfile0 too long" : "open_seq: cfile0 too long");
    // The intended record length handed to io_err; 0 stands for a sequential file, which has none.
    const std::int64_t expected = direct ? reclen : 0;
    auto action = [&] {
        // The cuts bring both texts to at most 80 characters: 24 + 56 for direct access, 21 + 59
        // for sequential.
        return direct ? "open direct access file " + cut(name, 56) : "open sequential file " + cut(name, 59);
    };

    std::int64_t unit = getunit(name);
    if (direct) {
        t.last_action_open = action();
        // The length must lie between 1 and max_reclen. When opt.cont is set, io_err returns and
        // the open is still attempted, as it is after the check for a file already open.
        if (reclen < 1 || reclen > max_reclen) {
            std::string out = fstr("(/,1x,4a)", "try to open direct access file: ", "\"", name, "\"");
            out += fstr("(18x,a,i12)", "record length:", reclen);
            out += fstr("(18x,a,i12)", "unit number  :  ", unit);
            out += fstr("(1x,a)", reclen < 1 ? "illegal zero or negative record length!"
                                             : "record length larger than the compiler limit!");
            fio::write_text(out_unit, out);
            io_err(routine, t.last_action_open, unit, 0, reclen, std::nullopt, opt.cont);
        }
    }
    if (const std::int64_t other = connected_unit(name); other >= 0) {
        if (!direct) t.last_action_open = action();
        fio::write(out_unit, "(1x,2a)", "tried to open file which is already open:", name);
        // The report concerns the unit that already holds the file, not the one just reserved.
        io_err(routine, t.last_action_open, other, 0, expected, std::nullopt, opt.cont);
    }

    int iostat = 0;
    bool tried = true;
    // Only "old" and "OLD" in the first three characters trigger this early look. A mixed-case
    // "Old" skips it and is still understood by parse_status.
    const std::string_view st3 = opt.status.substr(0, std::min<std::size_t>(3, opt.status.size()));
    if (st3 == "old" || st3 == "OLD") {
        if (!fio::inquire_file(name).exists) {
            fio::write(out_unit, "(4a)", "did not find file:", "\"", name, "\"");
            // The open is skipped and iostat stays 0, so the report for a missing file shows
            // status 0 after the line just printed.
            tried = false;
        }
    }
    if (tried) {
        const auto status = parse_status(opt.status);
        const auto form = direct ? std::optional(fio::file_form::unformatted) : parse_form(opt.form);
        if (!status || !form) {
            iostat = iostat_error;
        } else {
            fio::open_spec spec;
            spec.file = name;
            spec.status = *status;
            spec.form = *form;
            spec.access = direct ? fio::file_access::direct : fio::file_access::sequential;
            spec.recl = direct ? reclen : 0;
            spec.no_follow = opt.no_follow;
            iostat = fio::open(unit, spec);
        }
        if (iostat == 0) return unit;
    }

    fio::write(out_unit, "(1x,2a)", "Error while opening file: ", name);
    t.last_action_open = action();
    // The status is added only to short names: at most 24 + 39 + 8 + 8 = 79 characters, within the
    // 96 allowed.
    if (!opt.status.empty() && name.size() < 40) t.last_action_open += " status=" + cut(opt.status, 8);
    t.last_action_open = cut(t.last_action_open, 96);
    // This must come before the release, which sets unit to -1 and would leave io_err nothing to
    // look up.
    io_err(routine, t.last_action_open, unit, iostat, expected, std::nullopt, opt.cont);
    releaseunit(unit);
    return -1;
}

} // namespace

// Resets the free flags but leaves recorded names and last actions alone. A pool unit still
// connected at this moment is marked free too, yet getunit will not hand it out, because it asks
// the I/O layer before reserving.
void file_utils_init() {
    auto& t = table();
    for (std::int64_t u = 0; u <= last_unit; ++u)
        t.free[u] = u >= first_pool_unit;
    recl_unit = sizeof_real8();
}

bool unit_is_free(std::int64_t unit) {
    // Answers from the table without asking the I/O layer. A number outside the table gives false.
    return in_table(unit) && table().free[unit];
}
std::string recorded_name(std::int64_t unit) {
    return in_table(unit) ? table().name[unit] : std::string();
}

std::int64_t getunit(std::string_view name) {
    auto& t = table();
    for (std::int64_t u = first_pool_unit; u <= last_unit; ++u) {
        // Units marked used are passed over without a look at their connection. One closed by
        // other means stays used until releaseunit or a checking list_units refreshes it.
        if (!t.free[u]) continue;
        // A unit marked free may have been opened directly, without the pool; the refresh finds
        // that out and marks it used.
        refresh(u, "an unnamed file");
        if (t.free[u]) {
            // Reserved before it is opened, so that a second getunit call does not return the same
            // number.
            t.free[u] = false;
            t.name[u] = cut(name, recorded_name_length);
            return u;
        }
    }
    list_units(true);
    quit("Run out of unit numbers...");
}

std::int64_t open_seq(std::string_view file, const open_options& opt) {
    return open_on_pool(file, false, 0, opt);
}

std::int64_t open_da(std::string_view file, std::int64_t reclen, const open_options& opt) {
    return open_on_pool(file, true, reclen, opt);
}

void releaseunit(std::int64_t& unit, std::string_view status) {
    // A number outside 1 to last_unit is ignored and left unchanged. Since a successful release
    // stores -1, releasing the same variable twice does nothing the second time.
    if (unit < 1 || unit > last_unit) return;
    auto& t = table();
    const fio::inquiry inq = refresh(unit, "an unnamed file");
    // Reserved but never opened, or closed already: refresh has just marked it free, so only the
    // caller's number remains to be cleared.
    if (!inq.opened) {
        unit = -1;
        return;
    }
    const std::string st(trim_right(lower(status)));
    t.last_action_release = cut("close with status=" + cut(status, 16), 40);
    // Starts as an error so that a status other than "keep" or "delete" closes nothing and ends in
    // the report below.
    int iostat = iostat_error;
    if (st == "keep" || st == "delete") iostat = fio::close(unit, st == "keep");
    if (iostat == 0) {
        t.free[unit] = true;
        unit = -1;
        return;
    }
    io_err("releaseunit", t.last_action_release, unit, iostat);
}

// Builds the name as base, tag1, index1, index2, tag2, leaving out empty tags and indices below 1,
// and deletes that file. Deletion is done by closing a unit with the delete status, so a file not
// yet connected is opened first. A blank base or a missing file is silently accepted.
void remove_file(std::string_view file, std::int64_t index1, std::int64_t index2, std::string_view tag1,
                 std::string_view tag2) {
    const std::string_view base = trim_right(file);
    const std::string too_long = "Too long file name in remove_file:" + std::string(base);
    if (base.size() > recorded_name_length) quit(too_long);
    if (base.empty()) return;
    std::string name = pad_to(base, recorded_name_length);
    auto check = [&](std::size_t part) {
        // The length after the extension must stay below 512: a name of 508 characters with 4 more
        // to come is refused.
        if (len_trim(name) + part >= recorded_name_length)
            quit("Too long file name in remove_file:" + std::string(trim_right(name)));
    };
    // Counts at least three digits, so index 7 needs 1 + 3 = 4 characters with its separator and
    // index 1234 needs 5.
    auto digits = [](std::int64_t i) { return std::max<std::size_t>(3, std::to_string(i).size()); };
    if (!tag1.empty()) {
        check(4);
        strextc(name, '.', tag1);
    }
    if (index1 > 0) {
        check(1 + digits(index1));
        strext(name, '.', index1);
    }
    if (index2 > 0) {
        check(1 + digits(index2));
        strext(name, '-', index2);
    }
    if (!tag2.empty()) {
        check(4);
        strextc(name, '.', tag2);
    }
    const std::string path(trim_right(name));
    if (!fio::inquire_file(path).exists) return;
    // A file that is in use is deleted through the unit holding it, since opening it on a second
    // unit would conflict.
    if (const std::int64_t connected = connected_unit(path); connected >= 0) {
        const int iostat = fio::close(connected, false);
        if (iostat != 0) io_err("remove_file", "close with status=delete", connected, iostat);
        // The unit stays marked used: its owner still holds the number and will release it. Handing it
        // out now would let that later release close somebody else's file.
        return;
    }
    std::int64_t unit = getunit(path);
    fio::open_spec spec;
    spec.file = path;
    const int iostat = fio::open(unit, spec);
    // "open " and 91 characters of the path make the 96 that a last action may have.
    if (iostat != 0) io_err("remove_file", "open " + cut(path, 91), unit, iostat);
    releaseunit(unit, "delete");
}

namespace {

std::size_t column_span(std::size_t size, std::int64_t count, std::int64_t ld, std::int64_t words,
                        const char* who) {
    // The last column needs only its words, not the full stride: 3 records with ld 10 and 4 words
    // need 2 * 10 + 4 = 24 elements. count must be at least 1, which both callers ensure, or the
    // subtraction would go below zero.
    const std::size_t need = std::size_t(count - 1) * std::size_t(ld) + std::size_t(words);
    if (need > size) quit(std::string(who) + ": array too small for the records");
    return need;
}

} // namespace

void write_da(std::span<const double> array, std::int64_t unit, std::int64_t first, std::int64_t count,
              std::int64_t ld, std::optional<std::int64_t> words) {
    if (count < 1) return;
    // Negative sizes become 0 here, before the conversions to std::size_t would turn them into
    // huge values.
    ld = std::max<std::int64_t>(ld, 0);
    const std::int64_t w = std::max<std::int64_t>(words.value_or(ld), 0);
    column_span(array.size(), count, ld, w, "write_da");
    // Column k goes to record first + k: with first 5 and count 3, records 5, 6 and 7 come from
    // offsets 0, ld and 2 * ld.
    for (std::int64_t k = 0; k < count; ++k) {
        const auto col = array.subspan(std::size_t(k * ld), std::size_t(w));
        const int iostat = fio::write_direct(unit, first + k, std::as_bytes(col));
        if (iostat != 0) io_err("write_da", "write direct access record", unit, iostat);
    }
}

void read_da(std::span<double> array, std::int64_t unit, std::int64_t first, std::int64_t count,
             std::int64_t ld, std::optional<std::int64_t> words) {
    if (count < 1) return;
    ld = std::max<std::int64_t>(ld, 0);
    const std::int64_t w = std::max<std::int64_t>(words.value_or(ld), 0);
    column_span(array.size(), count, ld, w, "read_da");
    // The mirror of write_da. When words is smaller than ld, the elements between the end of one
    // record and the next column keep their old values.
    for (std::int64_t k = 0; k < count; ++k) {
        const auto col = array.subspan(std::size_t(k * ld), std::size_t(w));
        const int iostat = fio::read_direct(unit, first + k, std::as_writable_bytes(col));
        if (iostat != 0) io_err("read_da", "read direct access record", unit, iostat);
    }
}

// With check set, the table is first brought up to date from the I/O layer, which can change the
// free flags. Without it the table is printed as it stands, and the access and form columns stay
// blank.
void list_units(bool check) {
    auto& t = table();
    const std::string rule(62, '-');
    std::string out = fstr("(/,/,5x,a)", rule);
    out += fstr("(6x,a,i4,a)", "status report for the unit numbers 0 -", last_unit, ":");
    out += fstr("(5x,a)", rule);
    out += fstr("(6x,a,5x,a)", "unit(s)  status     access   ", "form          file name");
    out += fstr("(5x,a)", rule);
    std::vector<fio::inquiry> inq(last_unit + 1);
    if (check)
        for (std::int64_t u = 0; u <= last_unit; ++u)
            inq[u] = refresh(u, "unnamed");
    for (std::int64_t u = 0; u <= last_unit;) {
        // Neighbouring free units share one line: if 20 to 25 are free, v stops at 25, a single
        // range is printed and the loop goes on at 26.
        if (t.free[u]) {
            std::int64_t v = u;
            while (v + 1 <= last_unit && t.free[v + 1])
                ++v;
            if (v == u)
                out += fstr("(6x,i3,5x,a)", u, "free");
            else
                out += fstr("(6x,i3,a,i3,2x,a)", u, " -", v, "free");
            u = v + 1;
            continue;
        }
        const std::string access = check && inq[u].opened ? access_word(inq[u].access) : "";
        const std::string form = check && inq[u].opened ? form_word(inq[u].form) : "";
        const std::string_view trimmed = trim_right(t.name[u]);
        const std::string_view shown = trimmed.empty() ? std::string_view(" ") : trimmed;
        out += fstr("(6x,i3,7x,a,2x,a,2x,a,2x,3a)", u, "connected", pad_to(access, 12), pad_to(form, 12),
                    "\"", shown, "\"");
        ++u;
    }
    out += fstr("(5x,a,/,/)", rule);
    fio::write_text(out_unit, out);
}

void io_err(std::string_view routine, std::string_view last_action, std::int64_t unit, std::int64_t iostat,
            std::optional<std::int64_t> expected_bytes, std::optional<std::int64_t> expected_words,
            bool cont) {
    // When both sizes are given they must agree: 10 words go with 80 bytes at 8 bytes a word. A
    // mismatch is a mistake in the call and stops the run before any report.
    if (expected_bytes && expected_words && *expected_words * sizeof_real8() != *expected_bytes)
        quit("Inconsistent call to io_err!");
    std::optional<std::int64_t> expected = expected_bytes;
    if (!expected && expected_words) expected = *expected_words * sizeof_real8();

    // Asks the I/O layer directly instead of through refresh, so the internal status printed below
    // still shows what the table believed at the time of the error. The list_units call further
    // down then updates it.
    const fio::inquiry inq = fio::inquire_unit(unit);
    std::string out = fstr("(1x,3a)", std::string(34, '='), " I/O error ", std::string(33, '='));
    out += fstr("(1x,2a)", "I/O module:    ", trim_right(routine));
    out += fstr("(1x,2a)", "last action:   ", trim_right(last_action));
    out += fstr("(1x,a,i5)", "unit:      ", unit);
    out += fstr("(1x,a,i5)", "I/O status:", iostat);
    if (inq.opened && !inq.name.empty()) out += fstr("(1x,2a)", "filename:      ", inq.name);
    // The system's own account of a failed operation on the unit, with the file it concerned.
    const std::string reason = fio::failure_text(unit);
    if (!reason.empty()) out += fstr("(1x,2a)", "failed on:     ", reason);
    if (in_table(unit)) {
        if (table().free[unit]) {
            out += fstr("(1x,a)", "internal status: free");
        } else {
            out += fstr("(1x,a)", "internal status: used");
            out += fstr("(1x,2a)", "internal filename:", trim_right(table().name[unit]));
        }
    }
    if (inq.opened) {
        out += fstr("(1x,2a)", "access:        ", access_word(inq.access));
        out += fstr("(1x,2a)", "form:          ", form_word(inq.form));
        if (inq.access == fio::file_access::direct) {
            out += lstr("record length: ", inq.recl);
            // A file opened with another record length than the caller intended is a likely cause
            // of a failed transfer, so the difference is pointed out.
            if (expected && *expected != inq.recl)
                out +=
                    lstr("!! intended record length (", *expected, ") differs from actual record length !!");
            out += lstr("next record:   ", inq.nextrec);
        }
    } else {
        out += fstr("(1x,a)", "file is not yet open");
        // open_seq passes 0 as its expected length, which would otherwise set off the warning
        // about a length that must be positive.
        if (expected && routine != "open_seq") {
            out += lstr("intended record length: ", *expected);
            if (*expected <= 0) out += fstr("(1x,a)", "WARNING: intended record length must be > 0!");
        }
    }
    fio::write_text(out_unit, out);
    list_units(true);
    fio::write(out_unit, "(1x,a,/)", std::string(78, '='));
    // The only way back to the caller. The full report has been printed by then, and the caller
    // must cope with the failed operation itself.
    if (cont) {
        modtrace("list", "ioutils");
        fio::write(out_unit, "(1x,a)", "I try to ignore this error ...");
        return;
    }
    quit(reason.empty() ? std::string("I/O-error") : "I/O-error (" + reason + ")");
}

} // namespace qx::file_utils

namespace qx {

std::int64_t sizeof_real8() {
    return std::int64_t(sizeof(double));
}

namespace {

constexpr std::string_view read_failed = "Reading from file number nft failed!";
constexpr std::string_view write_failed = "Writing to file number nft failed!";

// The stop message of a failed record transfer, with the file and the system's reason when the unit
// layer recorded them. Data that stdio buffered from earlier writes may fail only when a read flushes
// them: that is reported as the write it is.
[[noreturn]] void transfer_failed(std::int64_t unit, std::string_view message) {
    // The failure record is read before anything else is done with the unit, and its writing flag
    // picks the message.
    const fio::failure f = fio::last_failure(unit);
    const std::string reason = fio::failure_text(unit);
    std::string m(f.writing ? write_failed : message);
    if (reason.empty()) quit(m);
    quit(m + " (" + reason + ")");
}

// Reads one whole record and copies its first n values. A longer record is accepted and the rest
// dropped: for 3 doubles, 24 bytes are taken from a record of 40, while one of 16 stops the run.
// With n of 0 or less a record is still read, which skips it.
template <class T> void get_vector(std::int64_t unit, std::span<T> vector, std::int64_t n) {
    n = std::max<std::int64_t>(n, 0);
    // Checked before the read, so that a vector too small stops the run before a record is
    // consumed.
    if (std::size_t(n) > vector.size()) quit(read_failed);
    std::vector<std::byte> rec;
    if (fio::read_record(unit, rec) != 0) transfer_failed(unit, read_failed);
    if (rec.size() < std::size_t(n) * sizeof(T)) quit(read_failed);
    // The test keeps memcpy away from the null pointers that an empty span or record may hold.
    if (n > 0) std::memcpy(vector.data(), rec.data(), std::size_t(n) * sizeof(T));
}

template <class T> void put_vector(std::int64_t unit, std::span<const T> vector, std::int64_t n) {
    n = std::max<std::int64_t>(n, 0);
    if (std::size_t(n) > vector.size()) quit(write_failed);
    // A count of 0 or less still writes a record, an empty one. Only a positive status stops the
    // run here, whereas get_vector stops on any nonzero one.
    if (fio::write_record(unit, std::as_bytes(vector.first(std::size_t(n)))) > 0)
        transfer_failed(unit, write_failed);
}

} // namespace

void getvec(std::int64_t unit, std::span<double> vector, std::int64_t n) {
    get_vector(unit, vector, n);
}
void getvec_i(std::int64_t unit, std::span<std::int64_t> vector, std::int64_t n) {
    get_vector(unit, vector, n);
}
void putvec(std::int64_t unit, std::span<const double> vector, std::int64_t n) {
    put_vector(unit, vector, n);
}
void putvec_i(std::int64_t unit, std::span<const std::int64_t> vector, std::int64_t n) {
    put_vector(unit, vector, n);
}

void getrec(std::int64_t unit, std::span<double> vector, std::int64_t n, std::int64_t record) {
    // A single column whose stride is n, which is also the default for words, so exactly n values
    // are read. A vector shorter than n stops the run in column_span.
    file_utils::read_da(vector, unit, record, 1, std::max<std::int64_t>(n, 0));
}
void putrec(std::int64_t unit, std::span<const double> vector, std::int64_t n, std::int64_t record) {
    file_utils::write_da(vector, unit, record, 1, std::max<std::int64_t>(n, 0));
}

bool inqfil(std::int64_t n, std::string_view name) {
    // n is limited to the characters really present, so a count larger than the name is harmless
    // to substr; zero or a negative count means no name, hence false.
    const std::size_t len = std::size_t(std::clamp<std::int64_t>(n, 0, std::int64_t(name.size())));
    if (len == 0) return false;
    return fio::inquire_file(name.substr(0, len)).exists;
}

// Opens the file on the number the caller chose, without reserving it in the pool table; getunit
// notices the connection when it refreshes that unit. A failure is printed and returned as -1, and
// the run goes on.
std::int64_t iopend(std::int64_t unit, std::string_view file) {
    fio::open_spec spec;
    spec.file = std::string(trim_right(file));
    if (fio::open(unit, spec) == 0) return 0;
    fio::write(6, "(/,3a,/)", " file ", trim_right(file), " cannot be opened ");
    return -1;
}

} // namespace qx
