/*
 * Puts a buffer of its own under std::cout that writes to descriptor 1 and remembers the first
 * error, so that a program can learn at its end whether output was lost. The constructor installs
 * the buffer and the destructor takes it out; in between, finish turns a loss into status 1 and
 * require_written turns it into a fatal stop. The report functions write to descriptor 2 directly.
 */
#include "utilib/checked_stdout.hpp"

#include "utilib/fortran_unit.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace qx {

class checked_stdout::buffer : public std::streambuf {
  public:
    buffer() { setp(data_.data(), data_.data() + data_.size()); }
    int error() const { return error_; }

  protected:
    // Called when the buffer is full: after draining, the character that did not fit goes into the
    // first free place.
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

  private:
    // Writes out what is buffered; after a failure everything later is dropped and the first reason kept.
    bool drain() {
        const char* p = pbase();
        std::size_t left = std::size_t(pptr() - pbase());
        // The buffer is marked empty before anything is written, so after a failure its text is
        // dropped and not tried again; p and left still describe the old content.
        setp(data_.data(), data_.data() + data_.size());
        if (error_ != 0) return false;
        while (left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                return false;
            }
            p += n;
            left -= std::size_t(n);
        }
        return true;
    }
    std::array<char, 1 << 16> data_{};
    int error_ = 0;
};

namespace {

// A run that ends through exit() leaves main without unwinding it: its output still gets written.
void flush_at_exit() {
    std::cout.flush();
}

checked_stdout* active = nullptr;

// Uses write directly and so allocates nothing; when standard error fails too, it gives up
// silently.
void write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(std::size_t(n));
    }
}

} // namespace

checked_stdout::checked_stdout(std::string program)
    : program_(std::move(program)), buf_(std::make_unique<buffer>()) {
    // Being static, this registers the exit handler once, however many objects are made.
    static const bool registered = std::atexit(flush_at_exit) == 0;
    (void)registered;
    // What the old buffer still holds has to go out before the switch, or it would appear after
    // later output.
    std::cout.flush();
    old_ = std::cout.rdbuf(buf_.get());
    active = this;
}

checked_stdout::~checked_stdout() {
    std::cout.flush();
    // The old buffer must be back before buf_ is destroyed, or std::cout would point to freed
    // memory.
    std::cout.rdbuf(old_);
    if (active == this) active = nullptr;
}

int checked_stdout::lost() {
    std::cout.flush();
    // Whatever a library printed through C's stdout goes to the same descriptor.
    errno = 0;
    // ferror also catches a C write that failed earlier, when this fflush has nothing left to do.
    // With errno cleared before, such a case yields EIO and not a stale reason.
    const bool c_ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int c_err = c_ok ? 0 : errno != 0 ? errno : EIO;
    // The reason kept by the buffer comes first, then a failed stream state as EIO, then the C
    // side.
    return buf_->error() != 0 ? buf_->error() : !std::cout ? EIO : c_err;
}

int checked_stdout::finish(int status) {
    const int err = lost();
    if (err == 0) return status;
    // Only the message is limited to once; each later call with lost output still returns 1.
    if (!reported_) {
        reported_ = true;
        fio::write_text(0, program_ + ": cannot write standard output: " + std::strerror(err) + "\n");
    }
    return 1;
}

void checked_stdout::require_written() {
    if (!active || active->finish(0) == 0) return;
    throw fatal("cannot write standard output");
}

void report_out_of_memory(std::string_view program, const std::bad_alloc& e) {
    // The unwinding gave back what the failed computation held, but the message asks for nothing new.
    write_stderr(program);
    write_stderr(": out of memory (");
    write_stderr(e.what());
    write_stderr("); the run stops\n");
}

void report_uncaught(std::string_view program, const std::exception& e) {
    write_stderr(program);
    write_stderr(": the run stops: ");
    write_stderr(e.what());
    write_stderr("\n");
}

void report_file_size_limit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace qx
