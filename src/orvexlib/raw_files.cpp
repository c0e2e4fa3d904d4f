#include "orvexlib/raw_files.hpp"

#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {

struct slot_entry {
    bool used = false;
    int fd = -1;
};
std::array<slot_entry, 10> slots;

// An open or close that fails leaves the integral files in an unknown state: the run ends, through the
// fatal path so that the program's cleanup still runs. The file layer holds no stream; its lines go to the
// stream behind unit 6, ahead of the stop message.
[[noreturn]] void failed(const char* op) {
    const int e = errno;
    fio::output_stream() << "\nError in " << op << ", (errno = " << e << ")\n" << std::flush;
    quit(std::string("raw integral file: ") + op + " failed");
}

int check(std::int32_t slot) {
    if (slot < 0 || slot > 9) return -1;
    if (!slots[std::size_t(slot)].used) return -2;
    return 0;
}

} // namespace

std::int32_t cfcreat(const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
    if (fd < 0) {
        fio::output_stream() << "CREAT failed!" << std::flush;
        return -1;
    }
    ::close(fd);
    return 0;
}

std::int32_t cfopen(const std::string& name) {
    std::size_t s = 0;
    while (s < slots.size() && slots[s].used)
        ++s;
    if (s == slots.size()) return -2;
    const int fd = ::open(name.c_str(), O_RDWR);
    if (fd < 0) failed("open");
    slots[s] = {true, fd};
    return std::int32_t(s);
}

std::int32_t cfclose(std::int32_t slot) {
    if (const int c = check(slot); c != 0) return c;
    slot_entry& e = slots[std::size_t(slot)];
    const int fd = e.fd;
    e = {};
    if (::close(fd) != 0) failed("close");
    return 0;
}

namespace {

// count words through the system call io (write or read) at the slot's position.
template <class Io> std::int32_t transfer(std::int32_t slot, std::int32_t count, Io&& io) {
    if (const int c = check(slot); c != 0) return c;
    const int fd = slots[std::size_t(slot)].fd;
    const std::size_t bytes = std::size_t(count) * 8;
    const ssize_t n = io(fd, bytes);
    if (n >= 0 && std::size_t(n) >= bytes) return 0;
    // a short transfer moves the position back to where it stood
    if (n > 0) lseek(fd, -off_t(n), SEEK_CUR);
    return -3;
}

} // namespace

std::int32_t cfwrite(std::int32_t slot, const double* words, std::int32_t count) {
    return transfer(slot, count, [&](int fd, std::size_t bytes) { return ::write(fd, words, bytes); });
}

std::int32_t cfread(std::int32_t slot, double* words, std::int32_t count) {
    return transfer(slot, count, [&](int fd, std::size_t bytes) { return ::read(fd, words, bytes); });
}

std::int32_t cfremove(const std::string& name) {
    return std::int32_t(std::remove(name.c_str()));
}

} // namespace qx
