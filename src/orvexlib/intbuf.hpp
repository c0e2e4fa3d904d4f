#pragma once
// The integral files of the semi-direct Fock build: the first build of a run writes its stored batches as
// one stream of 8-byte words, cut into buffers of len words with one record per buffer, and every later
// build reads the same stream back in the same order. The stream goes through the one-buffer object
// intbuf and the file table intfil; full or unreadable files switch the build to the direct mode through
// the caller's direct switch instead of stopping the run.
#include "pdummylib/mpiparam.hpp"
#include "utilib/intfil.hpp"

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace qx::type_intbuf {

struct intbuf {
    std::int64_t len = 0; // words per buffer
    std::vector<double> buffer;
    std::int64_t fill = 0;       // writing: stream words in the buffer; reading: words handed out
    std::int64_t nrec = 0;       // records written or read so far
    std::int64_t inbuf = 0;      // records of the current file
    std::int64_t file = -1;      // current file (1 .. nunit), -1 none
    std::int64_t maxbuf = 0;     // capacity in records; 0: no integral files
    std::ostream* out = nullptr; // where the messages of the files go (none: the stream behind unit 6)
};

void allocate_intbuf(intbuf& obj, std::int64_t n);
void deallocate_intbuf(intbuf& obj);

} // namespace qx::type_intbuf

namespace qx {

using type_intbuf::intbuf;

// The words per buffer every caller uses.
inline constexpr std::int64_t intbuf_words = 2048;

// Write pass: positions reset and file 1 ready; a table unit already connected, a raw file that cannot be
// created and a file 1 that cannot be opened stop the run.
void putini(intfil& table, intbuf& buf);
// Every routine of the passes prints its messages on buf.out.
// Appends n words; a full buffer beyond the capacity is dropped and direct set to 1.
void put(const double* words, std::int64_t n, std::int64_t& direct, intfil& table, intbuf& buf);
// Writes the last buffer and the summary (on iout when not null, and on buf.out when a record exists),
// records nwritten and lastfile.
void putend(std::ostream* iout, intfil& table, intbuf& buf);
// Read pass: file 1 opened and record 1 read. An unreadable file 1 sets direct to 1 and maxbuf to 0 (the
// files are off for the rest of the run); reuse 1 (files of an earlier run) skips the closing of the file
// of the write pass and is cleared.
void getini(std::int64_t& direct, std::int64_t& reuse, intfil& table, intbuf& buf);
// The next n words of the stream into words, or passed over (getdmy); direct 1 when the stream gives out.
void get(double* words, std::int64_t n, std::int64_t& direct, intfil& table, intbuf& buf);
void getdmy(std::int64_t n, std::int64_t& direct, intfil& table, intbuf& buf);

// What the integral files were written for, kept beside them (file 1's name + ".key"), so that a run that
// reuses them can tell whether they belong to it: a key over the basis, geometry and thresholds, the
// first-build density maximum whose screening decided which batches went to the files, and the records
// written with the file the pass ended in.
struct intfile_key {
    std::uint64_t key = 0;
    double dmax1 = 0.0;
    std::int64_t nwritten = 0, lastfile = 0;
};
void write_intfile_key(const intfil& table, const intfile_key& k);
// False when the key file is missing or unreadable.
bool read_intfile_key(const intfil& table, intfile_key& k);

// The integral files of a run from $scfintunit (mode 0): sizes in buffers of len words, maxbuf their sum,
// the disc-space protocol, the names in the process temporary directory. Mode 1 (statistics run) writes
// the recommended size of need kbyte (plus 5 %) back into the group and leaves the rest alone. In mode 0
// need is the space the caller expects in words (0: no warning). The protocol goes to out.
void initio(intfil& table, std::int64_t mode, std::int64_t need, std::int64_t& maxbuf, std::int64_t len,
            std::string_view control, const mpiparam& proc, std::ostream& out);

} // namespace qx
