#pragma once
// The integral thresholds of a run and the sizing of the two-electron integral storage: the neglect
// threshold of the Fock build from the convergence criterion and the in-core storage request (the
// statistics run that sizes the integral files is in integral_statistics.hpp).
#include "pdummylib/mpiparam.hpp"
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>

namespace qx {

// The threshold record that the Fock builds of a run share (logarithms natural).
struct thrrec {
    std::int64_t thime = 5;               // storage threshold THIME (cost of a batch worth storing)
    double lnthize = -11.512925464970229; // ln THIZE
    std::int64_t reuse = 0;               // 1: integral files of an earlier run are read again
    std::int64_t direct = 0;              // 1: no integral files in use
    std::int64_t state = -1;              // bit 0 set until the first build has stored its integrals
    double dmax1 = 0.0;                   // density maximum of the first build (logarithmic)
    bool first_build() const { return (state & 1) != 0; }
};

// The integral-threshold record of a run.
struct integral_thresholds {
    double thrint = 0.0;           // integral neglect threshold
    double thrlog = 0.0;           // its logarithmic form for the loops: -ln(thrint) - start offset
    std::int64_t reuse_twoint = 0; // 1: read the two-electron integrals of an earlier run ($restart twoint)
    std::int64_t incore = 0;       // 1: the integrals are kept in memory
    double thize = 1.0e-5;         // storage thresholds of the integral files
    std::int64_t thime = 5;
    double state = 0.0; // saved with the restart data
    thrrec rec;         // what the Fock builds share, THIZE as its logarithm
};

struct convergence_exponents {
    std::int64_t iscfconv = 7; // $scfconv
    double dlnconv = 0.0;      // (iscfconv - start exponent) ln 10
    double dlnstep = 0.0;      // one tenth of it
};

// The text of the statistics file as the run writes it. The file receives it whole when it is closed, so
// that a run killed half-way leaves the file of the run before, never an empty or a cut one.
struct statistics_stream : std::ostringstream {
    bool open = false;
    bool is_open() const { return open; }
};

// The statistics file of a run on program prog: "statistics", renamed through the scratch-file table of
// the program (a warning on out when the table does not name it, unless prog is "force"), in the
// temporary directory for "halvern". With iosys 1 and no xdb its first record is kept and the rest
// overwritten; otherwise it is written from the start. Not opened when unit <= 0 or in a parallel run.
// Opening it replaces the file by what it holds, so that a place that takes no file stops the run at once
// ("cannot open the statistics file <name>") while the text of the run before stays until the close.
// A file still open when the record goes (a run that stopped before its close) is written as it stands.
struct statistics_file {
    std::int64_t unit = 11;
    bool parallel = false;
    std::int64_t iosys = 1;
    bool xdb = false;
    std::string prog = "orvex";
    std::string name;
    statistics_stream stream;
    ~statistics_file();
};
void open_statistics_file(statistics_file& f, std::ostream& out);
// Writes the file when open: a regular file through a scratch file beside it, forced to disk and renamed
// over it; a device or pipe of that name in place. A failed write leaves the old file and stops the run
// through quit with "cannot write the statistics file <name>".
void close_statistics_file(statistics_file& f);

// Threshold of a run over nbf basis functions (electrons and quantum nuclei): 10^-(c+1) (10^-4 for c < 4)
// divided by 3 nbf, c = $scfconv; $scftol replaces it (a non-positive value stops the run). Prints the
// neglect threshold and the two storage thresholds on out; with a statistics stream, writes its header (the
// project title, when not blank, at most 60 characters of it) and the same three lines there. scftol and
// rec.thrint keep the plain threshold, rec.thrlog and rec.rec the logarithmic forms of the loops.
void dinthr(std::int64_t nbf, integral_thresholds& rec, double& scftol, const vcontrol& kw,
            convergence_exponents& conv, std::ostream& out, std::ostream* statistics = nullptr,
            std::string_view title = {});
// The same with the statistics file opened (when f asks for one) after the lines on out.
void dinthr(std::int64_t nbf, integral_thresholds& rec, double& scftol, const vcontrol& kw,
            convergence_exponents& conv, std::ostream& out, statistics_file& f, std::string_view title);

// The in-core store of $incore n (MByte): ncore = n 131072 words, 0 without the keyword. Needs
// $scfdenapproxl 1 (denapprox), at most two occupation shell types and a one-process run; marks the next
// build as the first one, which fills the store. Its lines go to out.
void rdcore(std::int64_t nshtypes, std::int64_t& ncore, const vcontrol& kw, thrrec& rec, bool parallel,
            std::int64_t denapprox, std::ostream& out);

} // namespace qx
