#pragma once
// Standard output of a program, checked. A run's results go to standard output, so output that could
// not be written (a full disk, a file-size limit, a closed pipe) must not end in exit status 0.
//
//     int main() {
//         qx::checked_stdout out("orvex");
//         return out.finish(qx::run_main(...));
//     }
#include <iosfwd>
#include <memory>
#include <string>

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
    // output: <reason>" on standard error and returns 1; otherwise returns status.
    int finish(int status);

    class buffer;

  private:
    std::string program_;
    std::unique_ptr<buffer> buf_;
    std::streambuf* old_ = nullptr;
};

} // namespace qx
