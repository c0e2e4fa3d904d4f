#pragma once
// Standard output of a program, checked, and the one main routine every program of the suite runs
// through. A run's results go to standard output, so output that could not be written (a full disk, a
// file-size limit, a closed pipe) must not end in exit status 0; nor may an exhausted memory end in an
// abort without a word.
//
//     int main(int argc, char** argv) {
//         return qx::program_main("orvex", [&] { return run(argc, argv); });
//     }
#include "utilib/quit.hpp"

#include <iosfwd>
#include <memory>
#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace qx {

class checked_stdout {
  public:
    // Everything written to std::cout (the console unit 6 included) goes to file descriptor 1 through a
    // buffer of this object, which keeps the system's reason of the first write that failed.
    explicit checked_stdout(std::string program);
    ~checked_stdout(); // gives std::cout its own buffer back
    checked_stdout(const checked_stdout&) = delete;
    checked_stdout& operator=(const checked_stdout&) = delete;

    // Flushes standard output. When anything written was lost, prints "<program>: cannot write standard
    // output: <reason>" on standard error (once per run) and returns 1; otherwise returns status.
    int finish(int status);

    // For a program that must know before it reports success: flushes standard output and, when
    // anything written was lost, prints the line of finish and stops the run through qx::fatal. Does
    // nothing without a checked_stdout in place.
    static void require_written();

    class buffer;

  private:
    int lost(); // flushes; the reason of the first lost write, 0 when all went out
    std::string program_;
    std::unique_ptr<buffer> buf_;
    std::streambuf* old_ = nullptr;
    bool reported_ = false;
};

// Writes "<program>: out of memory" and what stood in the exception on standard error without asking
// for memory itself; the last-resort handler of program_main.
void report_out_of_memory(std::string_view program, const std::bad_alloc& e);

// Writes "<program>: the run stops: <what>" on standard error; the handler of any other exception.
void report_uncaught(std::string_view program, const std::exception& e);

// Ignores SIGXFSZ, so that a write beyond the file-size limit fails with EFBIG and is reported like a
// full disk instead of killing the process with a core dump.
void report_file_size_limit();

// The main routine of program: standard output checked, a fatal stop exit status 1, an allocation that
// failed anywhere (or any other exception) a clean stop with status 1 and a message.
template <class Body> int program_main(std::string_view program, Body&& body) {
    report_file_size_limit();
    checked_stdout out{std::string(program)};
    int status = 1;
    try {
        status = body();
    } catch (const fatal&) {
        status = 1;
    } catch (const std::bad_alloc& e) {
        report_out_of_memory(program, e);
        status = 1;
    } catch (const std::exception& e) {
        // A size no allocation can take (std::length_error) and the like: a stop with a word, never an
        // abort. The readers name the field that drove such a size before it gets here.
        report_uncaught(program, e);
        status = 1;
    }
    return out.finish(status);
}

} // namespace qx
