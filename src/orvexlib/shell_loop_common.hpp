#pragma once
// What the shell-quartet loops of the Fock builds (the electrons' J/K build and the electron-nucleus
// coupling) do alike around their quartets: the density maxima of the shell pairs, the storage class of a
// quartet and the engine's primitive cut, the opening of the integral files at the start of a build and
// the lines of the build protocol.
#include "orvexlib/intbuf.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "utilib/intfil.hpp"
#include "utilmod/shells.hpp"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx::jk {

// ln of the largest |factor D| over the block of every shell pair p >= q (at pairmax[p (p - 1) / 2 + q - 1])
// of nmat matrices of ntri words each (packed by ipq, shell-blocked), at least ln 1e-25; returns the
// largest of them.
double shell_pair_maxima(const basis_view& bas, const std::int64_t* ipq, const double* dens,
                         std::int64_t nmat, std::int64_t ntri, double factor, double* pairmax);

// The type of a shell pair for the cost table, from the l + 1 of its shells.
inline std::int64_t pair_type(std::int64_t l1a, std::int64_t l1b) {
    return l1a * (l1a - 1) / 2 + l1b;
}
// The cost of a primitive quartet by the types of its two pairs: entry 55 (t_ij - 1) + t_kl - 1.
const std::vector<std::int64_t>& cost_table();
inline constexpr std::int64_t cost_row_length = 55;

// Whether a quartet of bound sum ee (ln) and cost (its cost-table entry times its four primitive counts)
// belongs on the integral files. The class hangs on bounds and costs only, so that every build meets the
// stored batches in the order the first one wrote them.
inline bool belongs_on_files(double ee, std::int64_t cost, const thrrec& rec) {
    return !(ee < rec.lnthize) && !(cost < rec.thime);
}

// The primitive-pair cut of the bra pairs of a build whose largest pair density maximum is dmax (ln).
inline double bra_pair_cut(double dmax, double thrlog) {
    return dmax + 15.0 + thrlog;
}
// The cut of the engine's primitive quartets for a quartet of bound bb (ln); ltot is the sum of the l + 1
// of its four shells less 2.
inline double primitive_cut(double bb, double thrlog, std::int64_t ltot) {
    return bb + 1.0 + thrlog + 2.0 * double(ltot / 2);
}

// The integral files at the start of a build: a build that cannot use them (usable false) runs direct;
// otherwise, unless the run went direct already, they are opened for the write pass of the first build or
// for reading the stream back.
void open_integral_files(thrrec& rec, intfil* files, intbuf* buffer, bool usable);

// The lines a build after the first starts with: the cpu time since the end of the last build, which the
// caller names ("fock", "dp1").
void print_time_since_last_build(std::ostream& out, const char* label, double seconds);

// The build's statistics as its protocol prints them at the end.
struct build_tally {
    std::int64_t threads = 1;
    std::vector<std::int64_t> batches_per_worker;
    std::int64_t npairs = 0, nbatch = 0, nbread = 0, nbextra = 0, npextra = 0;
    double cpu_seconds = 0.0;
    bool wall = false; // the first build of the run: its wall-clock time follows
    double wall_seconds = 0.0;
    // The wall-clock time of the first build, which started at wall0 (waltim).
    void wall_clock_since(double wall0);
};
void print_build_end(std::ostream& out, const build_tally& t);

} // namespace qx::jk
