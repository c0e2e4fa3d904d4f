#pragma once
// The one way a program of the suite stops on a fatal condition, and the module stack it reports.
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qx {

// Thrown by quit() after the stop message is printed; only each program's main (and tests of
// fatal paths) catch it, and main turns it into exit status 1.
class fatal : public std::runtime_error {
  public:
    explicit fatal(const std::string& message) : std::runtime_error(message) {}
    // A stop whose report is still to be printed: the lines held, then the block of quit.
    fatal(const std::string& message, std::string held)
        : std::runtime_error(message), held_(std::move(held)), held_back_(true) {}

  private:
    friend void print_held_stop(const fatal& stop);
    std::string held_;
    mutable bool held_back_ = false;
};

// Prints the module stack, the message (with all its blanks) and the line "<program> ended abnormally"
// on standard output, that line again on standard error, flushes both and throws qx::fatal.
// On a member of a thread team (team_member_scope) nothing is printed yet: the exception carries the
// report to the thread that started the team, which prints it once however many members stopped.
[[noreturn]] void quit(std::string_view message);

// While one lives on a thread, that thread is a member of a team whose stops are printed by the thread
// that started it (rethrow_team_stop).
class team_member_scope {
  public:
    team_member_scope();
    ~team_member_scope();
    team_member_scope(const team_member_scope&) = delete;
    team_member_scope& operator=(const team_member_scope&) = delete;

  private:
    bool outer_;
};

// Throws the exception of a team again on the thread that started the team; a stop in it is printed
// first, unless this thread is a member of a team around it, which then prints it.
[[noreturn]] void rethrow_team_stop(const std::exception_ptr& e);

// Prints the report a stop on a team member held back, once; nothing for any other stop. For a caller that
// ends the process at a stop instead of letting it reach the team's start.
void print_held_stop(const fatal& stop);

// Runs a program body, turning a fatal stop into exit status 1.
template <class Body> int run_main(Body&& body) {
    try {
        return body();
    } catch (const fatal&) {
        return 1;
    }
}

// The module stack: 100 entries of 16 characters, entry 1 (the program name) at the bottom.
inline constexpr std::int64_t modtrace_capacity = 100;
inline constexpr std::size_t modtrace_name_length = 16;

// One operation on the module stack. option (first 8 characters up to the last non-blank, exact case):
//   "reset"  depth 0 (entries keep their text)
//   "init"   push name (cut to 16 characters); a full stack stops the run
//   "exit"   pop name, which must equal the top entry; a mismatch or an empty stack stops the run
//   "list"   print the stack on standard output
//   "abort"  print the stack on standard error (nothing when it is empty)
//   "head"   name receives the bottom entry (only in the overload with a writable name)
// Any other key stops the run with "modtrace: unknown key!".
void modtrace(std::string_view option, std::string_view name = {});
// As above; for "head", name receives the bottom entry, blank-padded or cut to name's length
// (an empty name receives the entry without trailing blanks).
void modtrace(std::string_view option, std::string& name);

// Current depth of the module stack (0 when empty).
std::int64_t modtrace_depth();

// Report of a failed allocation (imode 1) or deallocation (imode 0) of the arrays named by what in
// routine; stops the run.
[[noreturn]] void afail(std::int64_t imode, std::string_view what, std::string_view routine);

// Runs make (work arrays the caller sizes) and returns what it returns; memory that cannot hold them ends
// the run through stop (a quit or an afail with the caller's message; it must not return) rather than an
// uncaught exception.
template <class Make, class Stop> decltype(auto) or_stop(Make&& make, Stop&& stop) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        stop();
    } catch (const std::length_error&) {
        stop();
    }
    __builtin_unreachable();
}

// Runs make (work arrays the caller sizes); false when memory cannot hold them, for a caller that reports
// the failure through its own status instead of stopping.
template <class Make> bool fits_memory(Make&& make) {
    try {
        make();
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return false;
}

// Writes one blank, text up to its first NUL character, and a line end to standard error.
void puterr(std::string_view text);

} // namespace qx
