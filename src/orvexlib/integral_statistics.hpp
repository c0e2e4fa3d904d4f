#pragma once
// The integral statistics run: one pass over the canonical shell quartets that survive the bound test,
// counting batches and integrals, sorting each quartet by its size estimate against THIZE and by its
// evaluation cost against THIME, and the printout that sizes the integral files from it. No integral is
// computed.
#include "orvexlib/integral_thresholds.hpp"
#include "pdummylib/mpiparam.hpp"
#include "symlib/symrecords.hpp"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace qx {

// What the count needs of one shell (shells numbered from 1).
struct county_shell {
    std::int64_t lqsh = 1;  // angular momentum + 1
    std::int64_t npsh = 1;  // primitives
    std::int64_t nbfsh = 1; // basis functions
    std::int64_t ibfsh = 1; // first basis function (from 1)
};

// The cost grid of the table rows, dearest first.
inline constexpr std::array<std::int64_t, 20> county_thime_grid{45, 40, 35, 30, 25, 20, 18, 16, 14, 12,
                                                                10, 9,  8,  7,  6,  5,  4,  3,  2,  1};

struct county_tally {
    // Cumulative tables, [c][r] for the THIZE column c (10 THIZE, THIZE, THIZE/10) and the cost row r:
    // quartets above the storage threshold of c whose cost is at least the grid value of r.
    std::array<std::array<std::int64_t, 20>, 3> nb{}, ni{};
    std::int64_t batches = 0, integrals = 0;               // contributing quartets
    std::int64_t approx_batches = 0, approx_integrals = 0; // non-symmetry-redundant totals
    // Task run only, per pair (index ij - 1) and storage variant: stored and direct integrals, time units.
    std::vector<std::array<std::int64_t, 3>> nintsto, nintdir;
    std::vector<std::array<double, 3>> tpair;
};

// The table row (1 to 20) of a cost value w >= 1: the row of the largest grid value not above w.
std::int64_t county_row(std::int64_t w);
// The THIZE column of an estimate e: 1 to 3, 4 when below all three storage thresholds.
int county_column(double e, double lnthize);

// Walks shells i >= j, k <= i, l <= (k == i ? j : k), only the symmetry-unique ones with a symmetry record
// of more than one operation (the shells as those of the record). qpair holds the logarithmic bound
// of each pair ij = i(i-1)/2 + j (index ij - 1), qpmax the largest of them. taskrun fills the per-pair
// statistics with the storage variants of rec.thime and rec.lnthize.
county_tally county_count(std::span<const county_shell> shells, std::span<const double> qpair, double qpmax,
                          double thrlog, const thrrec& rec, bool taskrun,
                          const type_symshell::symshell* sym = nullptr);

// File space in kbytes for the THIME in force: the integrals of column THIZE at the first row whose grid
// value is at most thime, 8 bytes each.
std::int64_t county_space(const county_tally& t, std::int64_t thime);

// The header, summary, table and file-space lines of the run.
std::string county_protocol(const county_tally& t, double thrlog, double lnthize, std::int64_t kbytes);

// Orders key[0..n) descending by repeated selection of the first largest remaining entry, applying every
// exchange to c, d and e, and to a and b when mode is 1 (a and b may be null otherwise). Equal keys end in
// the order the scan leaves them, which is not their input order in general.
void clitor(std::int64_t mode, std::int64_t* key, std::int64_t* a, std::int64_t* b, std::int64_t* c,
            std::int64_t* d, std::int64_t* e, std::int64_t n);

// The task list of a Fock build shared among processes, from the per-pair statistics of the task run
// (index ij - 1, storage variants 1 to 3): the symmetry-unique pairs of every bra shell cut into runs of
// consecutive pairs with falling cost targets, sorted by cost, the cheapest marked dynamic, written as
// $2e-ints_shell_statistics (into the file "metastase" beside the control file unless the group names a
// file of its own). A pair over the disk limit of $parallel_parameters raises THIME and THIZE (in rec and
// in the control file). Returns the number of tasks; kbytes receives the space of the stored integrals.
// ishrep and ipsym as in the symmetry record (nsym its group order; 1: every shell and pair unique).
std::int64_t dtasks(std::int64_t nsym, std::span<const std::int64_t> ishrep,
                    std::span<const std::int64_t> ipsym, const county_tally& t, std::int64_t& kbytes,
                    thrrec& rec, const std::string& control, std::ostream& out);

// The whole statistics run: count, protocol, the $statistics flag switched off in the control file
// ("orvex", or "orvex parallel" for the task run, statrun -1, which also writes the task list),
// $scfintunit rewritten with the file size
// the count asks for, and the run time. iosys is the operating-system code of the run.
void county(std::span<const county_shell> shells, std::span<const double> qpair, double qpmax,
            std::int64_t statrun, thrrec& rec, double thrlog, const std::string& control, std::ostream& out,
            std::int64_t iosys = 1, const mpiparam& proc = mpiparam{},
            const type_symshell::symshell* sym = nullptr);

} // namespace qx
