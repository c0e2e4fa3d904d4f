/*
 * Swaps the COSMO groups of a control file for new ones. splice_cosmo_groups reads the whole old
 * file into memory, puts the new groups ahead of what without_cosmo_groups keeps, clears the
 * scratch name and hands the text to replace_file. Each failure ends in fail, which does not
 * return. The write goes through write_hook, a global that set_write exchanges.
 */
#include "solvprep/control_splice.hpp"

#include "solvprep/terminal.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/quit.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qx::solvprep {

namespace {

long plain_write(int fd, const void* data, std::size_t size) {
    return long(::write(fd, data, size));
}
splice_testing::write_fn write_hook = plain_write;

bool is_cosmo_group_line(std::string_view line) {
    // The longer names must come before $cosmo: the first prefix that fits decides, and $cosmo
    // tried first would turn $cosmo_atoms away at its underscore.
    for (std::string_view name : {"$cosmo_correlated", "$cosmo_atoms", "$cosmo_out", "$cosmo"}) {
        if (!line.starts_with(name)) continue;
        if (line.size() == name.size()) return true;
        const char c = line[name.size()];
        return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_');
    }
    return false;
}

[[noreturn]] void fail(std::string_view what, int err) {
    say_free("solvprep: " + std::string(what) + ": " + std::strerror(err));
    say_free("solvprep: the control file is left as it was");
    quit("solvprep: control file not updated");
}

} // namespace

namespace splice_testing {
write_fn set_write(write_fn fn) {
    const write_fn old = write_hook;
    write_hook = fn ? fn : plain_write;
    return old;
}
} // namespace splice_testing

std::string without_cosmo_groups(std::string_view text) {
    std::string out;
    bool dropping = false;
    while (!text.empty()) {
        const auto e = text.find('\n');
        const std::string_view line = text.substr(0, e == std::string_view::npos ? text.size() : e + 1);
        text.remove_prefix(line.size());
        // Only a line starting with '$' changes the state; other lines follow the group they stand
        // in, and text before the first group is kept.
        if (line.starts_with("$")) dropping = is_cosmo_group_line(line.substr(0, line.find_first_of("\r\n")));
        if (!dropping) out += line;
    }
    return out;
}

void splice_cosmo_groups(const std::string& control, const std::string& scratch, std::string_view groups) {
    std::ifstream in(control, std::ios::binary);
    std::ostringstream old;
    old << in.rdbuf();
    // A failed open shows up here, before the scratch or control file is touched.
    if (!in.good() && !in.eof()) fail("cannot read " + control, errno);
    const std::string text = std::string(groups) + without_cosmo_groups(old.str());

    // A stale scratch file of an earlier run goes; a directory or other non-file of that name stays.
    if (::unlink(scratch.c_str()) != 0 && errno != ENOENT) fail("cannot replace " + scratch, errno);
    const durable_write w = replace_file(control, scratch, text, 0644, write_hook);
    switch (w.failed) {
    case durable_write::step::none: return;
    case durable_write::step::create: fail("cannot create " + scratch, w.error);
    case durable_write::step::write: fail("cannot write " + scratch, w.error);
    case durable_write::step::rename: fail("cannot rename " + scratch + " to " + control, w.error);
    }
}

} // namespace qx::solvprep
