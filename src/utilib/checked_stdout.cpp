#include "utilib/checked_stdout.hpp"

#include "utilib/fortran_unit.hpp"

#include <array>
#include <cerrno>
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

} // namespace

checked_stdout::checked_stdout(std::string program)
    : program_(std::move(program)), buf_(std::make_unique<buffer>()) {
    static const bool registered = std::atexit(flush_at_exit) == 0;
    (void)registered;
    std::cout.flush();
    old_ = std::cout.rdbuf(buf_.get());
}

checked_stdout::~checked_stdout() {
    std::cout.flush();
    std::cout.rdbuf(old_);
}

int checked_stdout::finish(int status) {
    std::cout.flush();
    const int err = buf_->error() != 0 ? buf_->error() : std::cout ? 0 : EIO;
    if (err == 0) return status;
    const std::string line = program_ + ": cannot write standard output: " + std::strerror(err) + "\n";
    fio::write_text(0, line);
    return 1;
}

} // namespace qx
