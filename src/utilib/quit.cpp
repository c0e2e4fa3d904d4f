/*
 * Ends a run on a fatal condition and keeps the module stack that the stop report prints. quit and
 * afail meet in quit_with, which prints the report and throws fatal; on a thread marked by
 * team_member_scope it throws without printing, and the exception carries the report.
 * rethrow_team_stop or print_held_stop prints such a report later. The module stack is one object
 * shared by all threads and has no lock, whereas the team mark is kept per thread.
 */
#include "utilib/quit.hpp"

#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"

#include <array>
#include <iostream>

namespace qx {

namespace {

constexpr std::int64_t out_unit = 6;
constexpr std::int64_t err_unit = 0;

struct modtrace_stack {
    std::array<std::string, modtrace_capacity> entry;
    std::int64_t depth = 0;
    // Blank entries let "head" give an empty name before the first "init".
    modtrace_stack() { entry.fill(std::string(modtrace_name_length, ' ')); }
};

modtrace_stack& stack() {
    static modtrace_stack s;
    return s;
}

std::string_view first_part(std::string_view s, std::size_t n) {
    // Cuts first, then trims, so an option "reset   xyz" is cut to eight characters and matches
    // "reset".
    return trim_right(s.substr(0, std::min(n, s.size())));
}

void print_stack(std::int64_t unit) {
    const auto& s = stack();
    const std::string rule_eq(24, '='), rule_dash(24, '-');
    std::string out = fstr("(/,a)", rule_eq);
    out += fstr("(a)", " internal module stack: ");
    out += fstr("(a)", rule_dash);
    for (std::int64_t k = 0; k < s.depth; ++k)
        out += fstr("(4x,a)", trim_right(s.entry[k]));
    out += fstr("(a)", rule_eq);
    fio::write_text(unit, out);
}

void flush_all() {
    fio::flush(out_unit);
    fio::flush(err_unit);
    std::cout.flush();
    std::cerr.flush();
}

} // namespace

void modtrace(std::string_view option, std::string& name) {
    auto& s = stack();
    const std::string_view key = first_part(option, 8);
    if (key == "reset") {
        s.depth = 0;
    } else if (key == "init") {
        // Tested before the write: at depth 100 the next index would lie one past the last entry,
        // 99.
        if (s.depth >= modtrace_capacity) quit("modtrace: stack overflow!");
        s.entry[s.depth] = pad_to(first_part(name, modtrace_name_length), modtrace_name_length);
        ++s.depth;
    } else if (key == "exit") {
        if (s.depth < 1) quit("modtrace: ipos.le.0!");
        const std::string_view top = trim_right(s.entry[s.depth - 1]);
        const std::string_view mine = first_part(name, modtrace_name_length);
        // Both sides are cut to 16 characters and trimmed, so a longer name still matches the
        // entry its "init" stored.
        if (top != mine) {
            std::string out = fstr("(a)", "inconsistency in modtrace: ");
            out += fstr("(3a)", " module    ", mine, " exits but current ");
            out += fstr("(2a)", " module is ", top.empty() ? std::string_view(" ") : top);
            fio::write_text(out_unit, out);
            // The depth is not lowered yet, so the report of this stop still lists the mismatched
            // module.
            quit("modtrace: inconsistency");
        }
        --s.depth;
    } else if (key == "list") {
        if (s.depth == 0)
            fio::write(out_unit, "(/,a)", "MODTRACE: no modules on stack");
        else
            print_stack(out_unit);
    } else if (key == "abort") {
        if (s.depth > 0) print_stack(err_unit);
    } else if (key == "head") {
        // Read whatever the depth, so the program name survives a "reset".
        const std::string_view head = trim_right(s.entry[0]);
        name = name.empty() ? std::string(head) : pad_to(head, name.size());
    } else {
        fio::write(out_unit, "(2a)", "unknown key: ", key);
        quit("modtrace: unknown key!");
    }
}

void modtrace(std::string_view option, std::string_view name) {
    // Works on a copy, so what "head" stores is lost to this overload's caller.
    std::string n(name);
    modtrace(option, n);
}

std::int64_t modtrace_depth() {
    return stack().depth;
}

void puterr(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    std::string line = " ";
    line += text;
    line += '\n';
    fio::write_text(err_unit, line);
}

namespace {
thread_local bool on_team_member = false;

void print_stop(std::string_view held, std::string_view message) {
    if (!held.empty()) fio::write_text(out_unit, held);
    modtrace("list");
    // The 80 blanks set the width "head" pads to; they are trimmed off again below.
    std::string head(80, ' ');
    modtrace("head", head);
    const std::string ended = std::string(trim_right(head)) + " ended abnormally";
    std::string out = fstr("(/,1x,a)", message);
    out += fstr("(1x,a)", ended);
    fio::write_text(out_unit, out);
    // Standard output is flushed before standard error gets its line, so that a terminal shows the two
    // channels in the order they were written.
    fio::flush(out_unit);
    // puterr cuts its text at the NUL, so the line ends right after the message.
    puterr(ended + '\0');
    fio::write_text(err_unit, "program stopped.\n");
    flush_all();
}

// held: lines that belong to the report, printed before it.
[[noreturn]] void quit_with(std::string_view held, std::string_view message) {
    // The mark is tested before any output, so several stopping members cannot each print a
    // report.
    if (on_team_member) throw fatal(std::string(message), std::string(held));
    print_stop(held, message);
    // This constructor leaves held_back_ false, so a later print_held_stop does not print the
    // report twice.
    throw fatal(std::string(message));
}
} // namespace

[[noreturn]] void quit(std::string_view message) {
    quit_with({}, message);
}

// Remembers the previous mark, so leaving an inner scope does not unmark a thread still inside an
// outer one.
team_member_scope::team_member_scope() : outer_(on_team_member) {
    on_team_member = true;
}

team_member_scope::~team_member_scope() {
    on_team_member = outer_;
}

void print_held_stop(const fatal& stop) {
    if (!stop.held_back_) return;
    // Cleared before printing, so a second call with this exception prints nothing; the member is
    // mutable because handlers hold it by const reference.
    stop.held_back_ = false;
    print_stop(stop.held_, stop.what());
}

[[noreturn]] void rethrow_team_stop(const std::exception_ptr& e) {
    // In a nested team the stop travels on unprinted to the thread that started the outer team.
    if (on_team_member) std::rethrow_exception(e);
    try {
        std::rethrow_exception(e);
    } catch (const fatal& stop) {
        print_held_stop(stop);
        throw;
    }
}

[[noreturn]] void afail(std::int64_t imode, std::string_view what, std::string_view routine) {
    const std::string head = imode == 1 || imode == 0
                                 ? fstr("(/,1x,a,1x,a,1x,3a,/)",
                                        imode == 1 ? "Allocation failure for" : "Deallocation failure for",
                                        what, "in <", routine, ">")
                                 : lstr("Unknown value of imode (", imode, ") in <afail>");
    // The allocation text goes in as held lines, so it appears ahead of the module stack and the
    // termination message.
    quit_with(head, " abnormal termination");
}

} // namespace qx
