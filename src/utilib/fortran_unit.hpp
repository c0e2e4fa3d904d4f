#pragma once
// Numbered I/O units, as the suite's files are handled: formatted or unformatted, sequential or direct
// access. This is the layer beneath the unit pool (file_utils), which is the only code that picks unit
// numbers; everything else asks the pool. Units 0, 5 and 6 are standard error, input and output.
//
// Every call returns an iostat: 0 success, negative end of file, positive error (see fortran_format.hpp).
#include "utilib/fortran_format.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <iosfwd>

namespace qx::fio {

enum class file_status { old_file, new_file, unknown, replace, scratch };
enum class file_form { formatted, unformatted };
enum class file_access { sequential, direct };
enum class file_position { asis, rewind, append };

struct open_spec {
    std::string file; // ignored for scratch
    file_status status = file_status::unknown;
    file_form form = file_form::formatted;
    file_access access = file_access::sequential;
    std::int64_t recl = 0; // direct access: record length in bytes
    file_position position = file_position::asis;
    // Never written: writes fail. Without it an existing file is still opened for reading only and
    // opened again for writing at its first write.
    bool read_only = false;
    // A work file of the program's own: a symbolic link standing at its name is refused, not followed
    // (the data would go to whatever file the link names).
    bool no_follow = false;
};

int open(std::int64_t unit, const open_spec& spec);
int close(std::int64_t unit, bool keep = true); // keep=false deletes the file

struct inquiry {
    bool exists = false;
    bool opened = false;
    std::int64_t unit = -1; // unit the file is connected to, -1 when none
    std::string name;       // file name of the unit
    file_form form = file_form::formatted;
    file_access access = file_access::sequential;
    std::int64_t recl = 0;
    std::int64_t nextrec = 0; // direct access: the record after the last one read or written (1 at first)
};
inquiry inquire_unit(std::int64_t unit);
inquiry inquire_file(std::string_view name);

// The last operation on a unit that failed, kept after the unit is closed (a failed close included)
// until the unit is opened again: the file ("standard output" for unit 6), the system's error number (0
// when the system reported none, as for a malformed record) and whether the data were being written. A
// write that stdio buffered and that failed only when a later read flushed it counts as a write.
struct failure {
    std::string file;
    int error = 0;
    bool writing = false;
    std::string reason; // what was wrong when it was no system error ("a line longer than ...")
};
failure last_failure(std::int64_t unit);
// "<file>: <reason>" of the unit's last failure ("<file>" alone without a system error), empty when the
// unit has none; for messages.
std::string failure_text(std::int64_t unit);

int rewind(std::int64_t unit);
int backspace(std::int64_t unit); // one line (formatted) or one record (unformatted)
int flush(std::int64_t unit);

// Formatted sequential.
// Reads one line without its line end into buf. With declared_len > 0 the line is cut to that length or
// blank-padded to it, as a CHARACTER*(declared_len) buffer would hold it. A line of more than 2^20
// characters is an error (a record file holds none; a device or binary file would take any memory).
int read_line(std::int64_t unit, std::string& buf, std::size_t declared_len = 0);
int write_text(std::int64_t unit, std::string_view text); // text already holding its '\n's
// write_text of the texts one after the other, as one piece.
template <class... T> int write_texts(std::int64_t unit, const T&... texts) {
    std::string all;
    (all.append(std::string_view(texts)), ...);
    return write_text(unit, all);
}
template <class... A> int write(std::int64_t unit, std::string_view format, const A&... a) {
    return write_text(unit, fstr(format, a...));
}
// Reads as many lines as the format consumes.
int read_items(std::int64_t unit, std::string_view format, std::span<const fref> items);
template <class... A> int read(std::int64_t unit, std::string_view format, A&&... a) {
    const fref refs[] = {fref(std::forward<A>(a))...};
    return read_items(unit, format, refs);
}
int read_list_items(std::int64_t unit, std::span<const fref> items); // list-directed, one or more lines
template <class... A> int read_list(std::int64_t unit, A&&... a) {
    const fref refs[] = {fref(std::forward<A>(a))...};
    return read_list_items(unit, refs);
}

// Unformatted sequential: each record is framed by its 4-byte little-endian byte count before and after.
int write_record(std::int64_t unit, std::span<const std::byte> bytes);
int read_record(std::int64_t unit, std::vector<std::byte>& bytes);

// Builds one unformatted record from values in order, as a Fortran WRITE list lays them out.
class record_writer {
  public:
    record_writer& operator<<(std::int64_t v);
    record_writer& operator<<(double v);
    record_writer& operator<<(std::string_view text); // the characters, no length
    record_writer& put(std::span<const double> v);
    record_writer& put(std::span<const std::int64_t> v);
    std::span<const std::byte> bytes() const { return buf_; }
    void clear() { buf_.clear(); }

  private:
    std::vector<std::byte> buf_;
};
// Takes values from one record in order; reading past its end is an error (ok() turns false).
class record_reader {
  public:
    explicit record_reader(std::span<const std::byte> rec) : rec_(rec) {}
    record_reader& operator>>(std::int64_t& v);
    record_reader& operator>>(double& v);
    record_reader& get(std::string& text, std::size_t len);
    record_reader& get(std::span<double> v);
    record_reader& get(std::span<std::int64_t> v);
    bool ok() const { return ok_; }
    std::size_t remaining() const { return rec_.size() - pos_; }

  private:
    std::span<const std::byte> rec_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Direct access: record r (from 1) at byte (r-1)*recl. A short record is zero-padded on write; reading a
// record beyond the end of the file is an error.
int write_direct(std::int64_t unit, std::int64_t rec, std::span<const std::byte> bytes);
int read_direct(std::int64_t unit, std::int64_t rec, std::span<std::byte> bytes);

// The stream behind unit 6, the run's standard output, for routines that print to a stream they are
// handed: the run start hands it on, so its lines and those written to unit 6 keep one order.
std::ostream& output_stream();

} // namespace qx::fio
