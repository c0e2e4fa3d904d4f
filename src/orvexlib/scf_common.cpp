/*
 * Holds the pieces that the SCF variants share: densities from orbitals, request records for DIIS
 * and diagonalization, convergence decisions, printed lines, two-electron matrix builds and the
 * embedding contributions. Matrices enter and leave as packed SAO triangles, one set after
 * another. fock_builder expands them to shell-blocked AO triangles, runs the integral loop and
 * folds the result back; two_particle_sets then combines Coulomb and exchange into Fock
 * contributions. embedding_step works on those sums and uses a second Coulomb builder when the
 * exchange has to be split off. fde_ao_transfer reorders matrices between the SAO blocks and the
 * shell order of the embedding files.
 */
#include "orvexlib/scf_common.hpp"

#include "calculation/sao_transfer.hpp"

#include "algebralib/lapack.hpp"
#include "calculation/density_matrices.hpp"
#include "orvexlib/fde_files.hpp"
#include "orvexlib/fock_build.hpp"
#include "orvexlib/scf_dft_step.hpp"
#include "orvexlib/scf_energy.hpp"
#include "orvexlib/scf_print.hpp"
#include "pelib/pe_response.hpp"
#include "symlib/transfers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace qx::scf {

sao_blocks blocks_of(const calculation& c) {
    sao_blocks b;
    b.n = c.nsao;
    // The group's table may list more irreps than the run uses, so just the leading nsao.size()
    // degeneracies are copied; it must hold at least that many.
    b.deg.assign(c.group.irdim.begin(), c.group.irdim.begin() + i64(c.nsao.size()));
    b.labels = c.irreps;
    return b;
}

// Returns a 0/1 flag per irrep. A flag needs both a group with complex pairs (iepair) and a block
// whose label starts with 'e' at degeneracy 1; an ordinary two-dimensional e irrep has degeneracy
// 2 and stays 0.
std::vector<i64> complex_pairs(const calculation& c, const sao_blocks& b) {
    std::vector<i64> pair(zu(b.nirrep()), 0);
    for (i64 i = 0; i < b.nirrep(); ++i)
        pair[zu(i)] =
            c.group.iepair != 0 && b.deg[zu(i)] == 1 && !b.labels[zu(i)].empty() && b.labels[zu(i)][0] == 'e';
    return pair;
}

// For UHF, dens must hold 2*ntri values and occ 2*nmo, alpha first. The spin densities are built
// separately and then turned in place into total and spin density, the form two_particle_sets
// expects. A restricted run leaves all nshls sets to one mkdmat call.
void scf_densities(const double* ca, const double* cb, const double* occ, const sao_blocks& b, bool uhf,
                   i64 nshls, const i64* shell_code, i64 firstorder, double* dens) {
    const i64 ntri = b.ntri(), nirrep = b.nirrep(), nmo = b.nmo();
    if (uhf) {
        mkdmat(ca, dens, occ, b.n.data(), ntri, nirrep, nmo, shell_code, 1, 0);
        mkdmat(cb, dens + ntri, occ + nmo, b.n.data(), ntri, nirrep, nmo, shell_code, 1, 0);
        for (i64 k = 0; k < ntri; ++k) {
            // Both values are read before either is overwritten, since sum and difference replace
            // their own sources: alpha 1.0 and beta 0.25 become 1.25 and 0.75.
            const double x = dens[zu(k)], y = dens[zu(ntri + k)];
            dens[zu(k)] = x + y;
            dens[zu(ntri + k)] = x - y;
        }
    } else {
        mkdmat(ca, dens, occ, b.n.data(), ntri, nirrep, nmo, shell_code, nshls, firstorder);
    }
}

// Counts orbitals with an occupation above 1e-8 per irrep. In a restricted run the ncol occupation
// columns are summed first, so an orbital counts once whichever shell it belongs to, and nb stays
// zero.
void occupied_per_irrep(const sao_blocks& b, const double* occ, bool uhf, i64 ncol, std::vector<i64>& na,
                        std::vector<i64>& nb) {
    const i64 nmo = b.nmo();
    na.assign(zu(b.nirrep()), 0);
    nb.assign(zu(b.nirrep()), 0);
    i64 off = 0;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        for (i64 k = 0; k < b.n[zu(i)]; ++k) {
            double s = 0.0, sb = 0.0;
            if (uhf) {
                s = occ[zu(off + k)];
                sb = occ[zu(nmo + off + k)];
            } else {
                for (i64 col = 0; col < ncol; ++col)
                    s += occ[zu(col * nmo + off + k)];
            }
            if (s > 1e-8) ++na[zu(i)];
            if (sb > 1e-8) ++nb[zu(i)];
        }
        // Orbitals are numbered through all irreps in sequence, so the offset advances by the
        // block size even where nothing is occupied.
        off += b.n[zu(i)];
    }
}

// Fills one request record and, for UHF, uses it twice. The beta pass changes just the fields that
// differ, so nset and mode set for alpha carry over; a field added for alpha also reaches beta
// unless it is reset.
std::string print_mo_set(const mo_set_print& p) {
    mosao_input m;
    m.blocks = p.blocks;
    m.full = p.full;
    m.uhf = p.uhf;
    m.ldocc = p.blocks->nmo();
    m.lplus1 = p.lplus1;
    std::string out;
    if (p.uhf) {
        out += lstr() + lstr(p.alpha_head);
        m.eig = p.ea;
        m.occ = p.occ;
        m.coef = p.ca;
        m.nocc = p.nocc_a;
        m.nset = 1;
        m.mode = 1;
        m.title = 1;
        out += mosao(m) + lstr(p.beta_head);
        m.eig = p.eb;
        // The beta occupations follow the nmo alpha values in the same array.
        m.occ = p.occ + p.blocks->nmo();
        m.coef = p.cb;
        m.nocc = p.nocc_b;
        m.title = 2;
        out += mosao(m);
    } else {
        m.eig = p.ea;
        m.occ = p.occ;
        m.coef = p.ca;
        m.nocc = p.nocc_a;
        m.nset = p.nset;
        m.mode = p.mode;
        m.title = 0;
        out += mosao(m);
    }
    return out;
}

// The argument record is taken by value because the file name is adjusted here. A blank name falls
// back to the control file, and a restricted run passes empty beta vectors whatever cb and eb
// contain.
void dump_orbitals(modump_args a, const mo_irreps& irr, const std::vector<double>& ca,
                   const std::vector<double>& ea, const std::vector<double>& cb,
                   const std::vector<double>& eb, const scf_restart_state& s, const diffden_settings& dd,
                   std::ostream& out) {
    a.dumpfile = std::string(trim_right(a.dumpfile));
    if (a.dumpfile.empty()) a.dumpfile = a.control;
    const std::vector<double> empty;
    modump(a, irr, ca, ea, a.luhf ? cb : empty, a.luhf ? eb : empty, s, dd, out);
}

// Returns 1 on convergence, otherwise 0. With a density criterion crierr is scaled in place by
// measure/denconv, so the caller gets the scaled value back, and the product is compared with
// tconv: crierr 4e-7 with measure 3e-7 and denconv 1e-7 becomes 1.2e-6, which misses a tconv of
// 1e-6.
i64 convergence_test(double& crierr, bool test, double denconv, double measure, double tconv,
                     std::ostream& out) {
    if (!test) return 0;
    if (denconv > 0.0) {
        const double r = measure / denconv;
        crierr *= r;
        if (crierr < tconv) {
            out << fstr("(/,a,/)", " ENERGY & DENSITY CONVERGED !");
            return 1;
        }
        // A density ratio below 1 alone is reported but does not end the iterations; the return
        // value stays 0.
        if (r < 1.0) out << fstr("(/,a,/)", " DENSITY CONVERGED !");
        return 0;
    }
    if (crierr < tconv) {
        out << fstr("(/,a,/)", " ENERGY CONVERGED !");
        return 1;
    }
    return 0;
}

void bound_convergence_slot(diffden_settings& dd, double x) {
    // x counts just above 100; otherwise d[1] takes its place. The result is capped by d[2] and by
    // a growth of 10 percent over the old slot. With d = {200, 50, 1000}, x = 500 gives min(500,
    // 1000, 220) = 220, while x = 80 gives 50. The caps are applied last, so they win over the
    // lower bound d[1].
    dd.d[0] = std::min({std::max(x > 100.0 ? x : dd.d[1], dd.d[1]), dd.d[2], 1.1 * dd.d[0]});
}

std::string convergence_report(i64 converged, i64 n, const std::string& title) {
    std::string out =
        converged == 1
            ? fstr("(/,a,i5,a,/)", " convergence criteria satisfied after ", n, " iterations")
            : fstr("(/,a,i5,a,/)", " convergence criteria cannot be satisfied within ", n, " iterations !");
    // The boxed title is left out when blank and cut to 73 characters, the width of the star
    // lines.
    if (!trim_right(title).empty())
        out += fstr("(/,3x,a,/,3x,a,/,3x,a,/)", std::string(73, '*'), std::string(title.substr(0, 73)),
                    std::string(73, '*'));
    return out;
}

std::string process_banner(i64 n) {
    return fstr("(/,1x,20(\"-\"),i5,\".ITERATION  \",20(\"-\"))", n);
}

std::string process_pass_lines(i64 n, double e, double e_prev, double e1, double e2, double damp) {
    std::string out = fstr("(a,26x,a,g20.14)", " total energy", ": ", e) +
                      fstr("(a,19x,a,g20.14)", " one-electron energy", ": ", e1) +
                      fstr("(a,19x,a,g20.14)", " two-electron energy", ": ", e2);
    // The first iteration has no earlier energy to compare with, so the increment starts with the
    // second.
    if (n >= 2) out += fstr("(a,22x,a,g20.4)", " energy increment", ": ", e - e_prev);
    return out + fstr("(a,20x,a,g20.4)", " damping factor ttr", ": ", damp);
}

std::string process_first_order_lines(double e, double e1, double e2) {
    // The format describes one line; the nine items pass through it three times by format
    // reversion, which gives three lines.
    return fstr("(1(a,t40,a,g20.14))", " total energy", ": ", e, " one-electron energy", ": ", e1,
                " two-electron energy", ": ", e2);
}

// Divides the root of the summed squares by nc, which equals the root of the mean over nc*nc
// elements: four elements of 0.1 with nc = 2 give sqrt(0.04)/2 = 0.1. A shorter vector contributes
// the elements it has, and nc = 0 yields 0. The set number k counts from 1, so k = 3 is labelled
// open shell 2.
std::string process_density_rms_line(const std::vector<double>& full, i64 nc, i64 k, i64 nshls, bool uhf) {
    double sum = 0.0;
    for (i64 i = 0; i < nc * nc && i < i64(full.size()); ++i)
        sum += full[zu(i)] * full[zu(i)];
    const double value = nc > 0 ? std::sqrt(sum) / double(nc) : 0.0;
    std::string label = " ";
    if (nshls > 1 && k == 1) {
        label = uhf ? " (alpha+beta)" : " (closed shell)";
    } else if (nshls > 1) {
        // the open shell's number in a field of one digit
        label = uhf ? " (alpha-beta)" : " (open shell " + (k - 1 < 10 ? std::to_string(k - 1) : "*") + ")";
    }
    return fstr("(a,a,' =',e12.6)", " RMS of optimized differential CAO density matrix",
                std::string(trim_right(label)), value);
}

std::string fock_matrix_print(const char* kind, const double* f, i64 n, i64 first, const char* pair) {
    std::string out = fstr("(a,a)", kind, "-shell fock matrix"), line;
    for (i64 k = 0; k < n; ++k) {
        // fstr ends its text with a newline; dropping it lets up to four entries share a line. Six
        // values come out as one line of four and one of two.
        line += fstr(pair, first + k, f[k]);
        line.pop_back();
        if (k % 4 == 3 || k == n - 1) {
            out += line + '\n';
            line.clear();
        }
    }
    return out;
}

// Returns t0 + tightened - ln(wz), where tightened grows from call to call until it has used up
// room. The state changes with each call, so call it once per iteration and in order. A wz that is
// not positive counts as 1 and adds nothing.
double threshold_schedule::next(bool first, double wz, double norm, double tlog, bool master,
                                std::ostream& out) {
    const double lnw = std::log(wz > 0.0 ? wz : 1.0);
    const double left = room - tightened;
    double t = tlog;
    // On the first call there is no earlier norm to compare with, and with the room used up there
    // is nothing left to add; both cases recompute the threshold without tightening and without
    // the message.
    if (first || std::abs(left) < 1.0e-14) {
        t = t0 + tightened - lnw;
    } else {
        // A vanished norm after a positive one gives an infinite ratio, so the next line takes all
        // the remaining room; two zero norms count as a ratio of 1.
        const double r = norm > 0.0 ? std::abs(norm_prev / norm) : (norm_prev > 0.0 ? HUGE_VAL : 1.0);
        // Tightening is at least step but is limited by what is left. With step 0.5 and a norm
        // falling from 1 to 0.1, ln 10 = 2.303 is added if 5 is left, but 2 if only 2 is left.
        tightened += r <= 1.0 ? std::min(step, left) : std::min(std::max(step, std::log(r)), left);
        t = t0 + tightened - lnw;
        if (master) out << fstr(change_format, " scftol has been changed from", tlog, " to", t);
    }
    norm_prev = norm;
    return t;
}

// The record keeps addresses of b, overlap, dens, u and sv, so these must outlive its use and must
// not be reallocated in between.
newcnv_input diis_request(const sao_blocks& b, i64 nshls, bool uhf, i64 k, const scf_options& opt,
                          const double* overlap, const double* dens, double energy, double scale,
                          const std::vector<double>& u, const std::vector<double>& sv,
                          const std::string& errvec, const std::string& oldfock) {
    newcnv_input in;
    in.blocks = &b;
    in.nshls = nshls;
    in.uhf = uhf;
    in.k = k;
    in.m = opt.maxiter;
    in.overlap = overlap;
    in.dens = dens;
    in.energy = energy;
    in.scale = scale;
    in.thrd = opt.thrd;
    in.qscal = opt.qscal;
    // opt.errvec is a selector, while in.errvec further down takes the errvec argument. u and sv
    // are attached for selector 1 alone; otherwise their fields keep their defaults.
    if (opt.errvec == 1) {
        in.u = u.data();
        in.sv = sv.data();
    }
    in.print = opt.diisdebug;
    in.errvec = errvec;
    in.oldfock = oldfock;
    return in;
}

// Gathers the diagonalization settings from options, keywords and shift record. The result points
// into shifts.shift and to mp, so both must stay alive and unchanged in size while it is used.
diag_settings diag_request(i64 n, i64 converged, double damp, const scforbitalshift& shifts,
                           const vcontrol& kw, const scf_options& opt, i64 startkind, bool timing,
                           const mpiparam& mp) {
    diag_settings ds;
    ds.iter = n;
    ds.converged = converged;
    ds.damp = damp;
    // Every mode from 1 upwards is reduced to 1; the diagonalization learns just whether the mode
    // is on and gets the threshold as target.
    ds.shift_mode = shifts.mode >= 1 ? 1 : 0;
    ds.target = shifts.threshold;
    ds.cayley = kw.cayley.value;
    ds.prediag = opt.prediag;
    ds.lastdiag = opt.lastdiag;
    ds.oldvshift = kw.oldvshift.isread;
    ds.nostart = startkind == 1 ? 1 : 0;
    ds.timing = timing;
    ds.print = opt.debug;
    // a closed-shell shift fills the same vector as individual shifts and acts the same way
    if (shifts_orbitals(shifts)) {
        ds.shifts = shifts.shift.data();
        ds.nshift = shifts.n;
    }
    ds.mpinodes = &mp;
    return ds;
}

namespace {

// The shell-symmetry record of a run whose group carries shells onto other shells. A group in which every
// shell sits on an invariant centre has nothing to reduce: its pair table is the one-word stand-in.
const type_symshell::symshell* quartet_symmetry_of(const calculation& c) {
    const type_symshell::symshell& s = c.symshell;
    const i64 ns = c.view.nshell();
    if (s.ntrans <= 1 || s.maxorb <= 1 || s.nshell != ns) return nullptr;
    // Symmetry is used only if the tables cover the run: ns = 3 needs 6 shell pairs, 3 shell
    // entries and 3 images per operation. Null also makes skeleton_to_sao take one operation, so
    // the integral loop and the later symmetrization stay in step.
    if (i64(s.pairrep.size()) < ns * (ns + 1) / 2 || i64(s.ishrep.size()) < ns ||
        i64(s.iso.size()) < s.ntrans * ns || i64(s.invop.size()) < s.ntrans)
        return nullptr;
    return &s;
}

} // namespace

// The last entry of ipq_ is the length of a packed AO triangle and sizes the AO arrays below. The
// Schwarz-type pair bounds in qpair_ and their maximum are found once here, and dpmax_ gets a
// matching slot for each. Without nincore the in-core buffer stays empty.
fock_builder::fock_builder(const calculation& c, const sao_blocks& b, thrrec& rec, i64 nincore,
                           type_intfil::intfil* files, type_intbuf::intbuf* buffer)
    : c_(c), b_(b), rec_(rec), ipq_(shell_blocked_ipq(c.view)), u_(sao_ao_map(c, true)), nc_(c.ncart()),
      files_(files), buffer_(buffer), sym_(quartet_symmetry_of(c)) {
    qpair_ = cartesian_pair_bounds(c.view, qpmax_);
    dpmax_.assign(qpair_.size(), 0.0);
    if (nincore > 0) corbuf_.assign(zu(nincore), 0.0);
}

// Sets what both kinds of build have in common; the callers add set counts, exchange factor and
// couplings. The record points into dao and fock, so both must live until run_build returns.
shloop_args fock_builder::build_args(const std::vector<double>& dao, std::vector<double>& fock,
                                     double thrlog) {
    shloop_args x;
    x.basis = &c_.view;
    x.ipq = ipq_.data();
    x.ntri = ipq_.back();
    x.dens = dao.data();
    x.fock = fock.data();
    x.dpmax = dpmax_.data();
    x.qpair = qpair_.data();
    x.qpmax = qpmax_;
    x.thrlog = thrlog;
    x.rec = &rec_;
    // semi-direct: the first build writes its stored batches, the later ones read them back
    x.intfil = files_;
    x.intbuf = buffer_;
    if (!corbuf_.empty()) {
        x.corbuf = corbuf_.data();
        x.lcorbuf = i64(corbuf_.size());
    }
    x.sym = sym_;
    x.notes = notes_;
    x.out = protocol_;
    // The CPU time of the last build is passed in here and written back by run_build, so
    // successive builds continue one clock.
    if (cpu_last_ != nullptr) x.tcpu0 = *cpu_last_;
    return x;
}

void fock_builder::run_build(shloop_args& x, bool timing) {
    fock_counters cnt;
    shloop_variant v;
    v.timing = timing;
    shloop_omp(x, v, cnt);
    if (cpu_last_ != nullptr) *cpu_last_ = x.tcpu0;
}

// Returns J and K of each density set as packed SAO triangles. A part that was not asked for stays
// an empty vector, which two_particle_sets reads as zero.
jk_matrices fock_builder::compute(const std::vector<double>& dens, bool want_j, bool want_k, double thrlog,
                                  bool timing) {
    jk_matrices r;
    const i64 ntao = ipq_.back(), nsets = i64(dens.size()) / b_.ntri();
    if (nsets == 0 || (!want_j && !want_k)) return r;
    // With D/2 given, the packed result of one set stands for 2 J[D/2] = J[D] on the Coulomb side and for
    // -K[D/2] on the exchange side, which goes to a matrix of its own.
    const std::vector<double> dao = ao_densities(dens, 0.5);
    std::vector<double> fj(zu(ntao * nsets), 0.0), fk(want_k ? zu(ntao * nsets) : 0, 0.0);
    shloop_args x = build_args(dao, fj, thrlog);
    x.ndens = nsets;
    x.exchange_factor = want_k ? 1.0 : 0.0;
    if (want_k) {
        x.fock2 = fk.data();
        x.islhf = x.isplit = true; // the exchange into fock2 alone
    }
    // Without a Coulomb request the loop is told to handle exchange alone, and fj is not converted
    // afterwards.
    x.sore = x.onlyk = !want_j;
    run_build(x, timing);
    if (timing) timex("init", "scf.symcar");
    if (want_j) r.j = skeleton_to_sao(fj, nsets);
    if (want_k) {
        r.k = skeleton_to_sao(fk, nsets);
        // Turns the -K[D/2] held in fock2 into K[D]: an element of -0.3 becomes 0.6.
        for (double& v : r.k)
            v *= -2.0;
    }
    if (timing) timex("measure", "scf.symcar");
    return r;
}

std::vector<double> fock_builder::open_shell_sets(const std::vector<double>& dens, const rohfinf& rohf,
                                                  double x, double thrlog, bool timing) {
    const i64 ntao = ipq_.back(), nshls = i64(dens.size()) / b_.ntri();
    if (nshls < 2) quit("open_shell_sets: a restricted open-shell build needs the closed and an open set");
    // With D/2 given, the closed matrix's 4 J - K stands for J[D] - 1/2 K[D], and an open one's
    // A J - B K for A/4 J[D_l] - B/2 K[D_l].
    const std::vector<double> dao = ao_densities(dens, 0.5);
    std::vector<double> f(zu(ntao * nshls), 0.0);
    shloop_args a = build_args(dao, f, thrlog);
    // All nshls matrices form one set: with two, the gathers of the two-matrix kernels take the open
    // set's factors alpha and beta; with more, the full-matrix kernel takes the coupling matrices.
    a.ncomp = nshls;
    a.ndens = 1;
    a.ipar1 = false;
    a.exchange_factor = x;
    // oc must remain in scope until run_build has finished, because acoup and bcoup point into it.
    // c2 and b take the first element, which is the whole coupling when there is one open shell.
    const open_shell_couplings oc = couplings_of(rohf, nshls);
    a.c2 = oc.a[0];
    a.b = oc.b[0];
    a.acoup = oc.a.data();
    a.bcoup = oc.b.data();
    run_build(a, timing);
    if (timing) timex("init", "scf.symcar");
    std::vector<double> g = skeleton_to_sao(f, nshls);
    if (timing) timex("measure", "scf.symcar");
    return g;
}

jk_matrices fock_builder::compute_aside(const std::vector<double>& dens, bool want_j, bool want_k,
                                        double thrlog) const {
    // The build runs on a copy of the threshold record in a temporary builder without integral
    // files or in-core buffer, so an extra build in mid-iteration leaves the stored batches of
    // this builder alone.
    thrrec rec = rec_;
    fock_builder k(c_, b_, rec, 0, nullptr, nullptr);
    return k.compute(dens, want_j, want_k, thrlog);
}

// The matrices have order m = nshls - 1, so three shells give 2 x 2 = 4 entries. General matrices
// are taken when both are large enough; otherwise each entry is the same alpha or beta.
open_shell_couplings couplings_of(const rohfinf& rohf, i64 nshls) {
    open_shell_couplings c;
    c.m = std::max<i64>(nshls - 1, 0);
    const std::size_t mm = zu(c.m * c.m);
    if (rohf.general && rohf.a.size() >= mm && rohf.b.size() >= mm) {
        c.a.assign(rohf.a.begin(), rohf.a.begin() + std::ptrdiff_t(mm));
        c.b.assign(rohf.b.begin(), rohf.b.begin() + std::ptrdiff_t(mm));
    } else {
        c.a.assign(mm, rohf.alpha);
        c.b.assign(mm, rohf.beta);
    }
    // Without open shells one zero element remains, so that reading the first element stays valid.
    if (c.a.empty()) c.a = c.b = {0.0};
    return c;
}

// Forms the two-electron part of the Fock matrices from J and K. For UHF, set 0 belongs to the
// total and set 1 to the spin density, so half of K0 + K1 is the alpha exchange: K0 = 0.8 and K1 =
// 0.2 give 0.5 for alpha and 0.3 for beta at full exchange.
std::vector<double> two_particle_sets(const jk_matrices& m, bool uhf, i64 nsets, i64 ntri,
                                      const jk_coupling& c) {
    std::vector<double> g(zu(nsets * ntri), 0.0);
    const auto part = [ntri](const std::vector<double>& v, i64 s, i64 k) {
        // A matrix that was not built counts as zero, so Coulomb-only input needs no dummy
        // exchange array.
        return i64(v.size()) >= (s + 1) * ntri ? v[zu(s * ntri + k)] : 0.0;
    };
    const double x = 0.5 * c.exchange;
    const bool open = !uhf && nsets > 1 && c.open != nullptr;
    const open_shell_couplings oc = open ? couplings_of(*c.open, nsets) : open_shell_couplings{};
    for (i64 k = 0; k < ntri && nsets > 0; ++k) {
        const double j0 = part(m.j, 0, k), k0 = part(m.k, 0, k);
        if (uhf) {
            const double k1 = nsets > 1 ? part(m.k, 1, k) : 0.0;
            g[zu(k)] = j0 - x * (k0 + k1);
            if (nsets > 1) g[zu(ntri + k)] = j0 - x * (k0 - k1);
        } else {
            g[zu(k)] = j0 - x * k0;
            // Without open-shell couplings the sets after the first stay zero.
            if (!open) continue;
            for (i64 s = 1; s < nsets; ++s) {
                double v = 0.0;
                for (i64 l = 1; l < nsets; ++l) {
                    // Couplings are stored column by column with the receiving shell s as the
                    // column: for three shells, l = 2 and s = 1 read element 1.
                    const std::size_t w = zu((l - 1) + oc.m * (s - 1));
                    v += 0.25 * oc.a[w] * part(m.j, l, k) - oc.b[w] * x * part(m.k, l, k);
                }
                g[zu(s * ntri + k)] = v;
            }
        }
    }
    return g;
}

std::vector<double> fock_builder::ao_densities(const std::vector<double>& dens, double scale) const {
    const i64 ntri = b_.ntri(), ntao = ipq_.back();
    const i64 nsets = i64(dens.size()) / ntri;
    std::vector<double> dao(zu(ntao * nsets));
    for (i64 s = 0; s < nsets; ++s) {
        // Packing uses the same ipq_ table that to_sao later unpacks with; the two must not
        // differ, or elements land in the wrong shell pair.
        const auto p = pack_blocked(to_ao(dens.data() + s * ntri, scale), ipq_);
        std::copy(p.begin(), p.end(), dao.begin() + s * ntao);
    }
    return dao;
}

std::vector<double> fock_builder::skeleton_to_sao(const std::vector<double>& fao, i64 nsets) const {
    std::vector<double> g(zu(b_.ntri() * nsets), 0.0);
    skeleton_to_sao(fao, nsets, sym_ != nullptr ? sym_->ntrans : 1, g.data());
    return g;
}

void fock_builder::skeleton_to_sao(const std::vector<double>& fao, i64 nsets, i64 ntrans, double* g) const {
    to_sao(fao, nsets, g);
    // The skeleton W of the symmetry-unique quartets gives the full matrix as sum_g R_g W R_g^T. An SAO
    // block of that sum is the number of operations times the block of W averaged over the irrep's
    // partners (the mean the transfer takes): the sum over the operations of an irrep's matrices
    // D(g)_ab D(g)_cd is that number over the irrep's dimension times delta_ac delta_bd.
    // A block that holds both real components of a pair of complex irreps is not closed under each
    // operation alone: there the sum over the operations is the mean taken to its [[A, -B], [B, A]] form.
    if (ntrans > 1) {
        const double nop = double(ntrans);
        // With four operations, a block average of 0.25 becomes 1.0. This must be skipped for a
        // build without symmetry, whose result is already complete; that is why ntrans is 1 there.
        for (i64 w = 0; w < b_.ntri() * nsets; ++w)
            g[w] *= nop;
        // The averaging of complex pairs runs per set, and just when the group's label and
        // dimension tables cover all irreps of the run.
        const point_group& pg = c_.group;
        if (pg.iepair != 0 && pg.irdim.size() >= std::size_t(b_.nirrep()) &&
            pg.irlab.size() >= std::size_t(b_.nirrep()))
            for (i64 s = 0; s < nsets; ++s)
                syredu(1, b_.nirrep(), pg.irlab, pg.irdim.data(), b_.n.data(), g + s * b_.ntri(),
                       fio::output_stream());
    }
}

void fock_builder::to_sao(const std::vector<double>& fao, i64 nsets, double* g) const {
    const i64 ntri = b_.ntri(), ntao = ipq_.back();
    for (i64 s = 0; s < nsets; ++s)
        from_ao(unpack_fock(fao.data() + s * ntao, ipq_), g + s * ntri);
}

std::vector<double> fock_builder::to_ao(const double* d, double scale) const {
    return sao_to_cartesian(d, b_.n, c_.group.irdim, u_, nc_, scale);
}

void fock_builder::from_ao(const std::vector<double>& full, double* g) const {
    cartesian_to_sao(full, b_.n, c_.group.irdim, u_, nc_, g);
}

} // namespace qx::scf

namespace qx::scf {

// Inactive records are stored as null, so the later methods can test the pointer alone. Everything
// the embedding needs is checked here, before the first iteration: unsupported ROHF runs and
// stored matrices that are too short stop the program.
embedding_step::embedding_step(const calculation& c, const sao_blocks& b, pe_data::pe_record* pe,
                               fde_data::fde_record* fde, bool uhf, i64 nshls, bool exact_exchange,
                               thrrec& rec, std::ostream& out)
    : c_(c), b_(b), pe_(pe != nullptr && pe->active ? pe : nullptr),
      fde_(fde != nullptr && fde->ifde > 0 ? fde : nullptr), nmat_(uhf ? 2 : 1), exchange_(exact_exchange) {
    if (pe_ != nullptr) {
        layer_ = std::make_unique<point_group_layer>(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(),
                                                     c.spherical);
        vind_.assign(zu(b.ntri()), 0.0);
    }
    if (fde_ == nullptr) return;
    // The matrix files hold one packed triangle over the basis functions in shell order; a symmetry-blocked
    // matrix or the shell sets of ROHF would be written as if they were one.
    if (!uhf && nshls > 1) {
        out << "ROHF calculations not supported by fde\n";
        quit("Abnormal termination in <scf>: frozen-density embedding needs a closed-shell or UHF run");
    }
    // UHF needs two sets in every matrix that is used: 100 packed elements make 200. Which
    // matrices are required depends on ifde and kinfun, so an unused one may stay empty.
    const i64 n = b.ntri() * nmat_;
    const auto short_of = [n](const std::vector<double>& v, bool needed) {
        return needed && i64(v.size()) < n;
    };
    if (short_of(fde_->vkxc, fde_->ifde == 1 || fde_->ifde == 2) || short_of(fde_->vjxc, fde_->ifde >= 2) ||
        short_of(fde_->vkin, fde_->kinfun > 0))
        quit("frozen-density embedding: the stored matrices do not fit the run (" + std::to_string(n) +
             " elements needed)");
    files_ = std::make_unique<fde_ao_transfer>(c);
    shell_atom_ = files_->shell_atom();
    shell_offset_ = files_->shell_offset();
    // With exact exchange, G mixes Coulomb and exchange; this extra builder supplies J so that
    // frozen_density_pass can separate them. Without exchange no second build is needed.
    if (exchange_) {
        // a Coulomb-only build
        coulomb_ = std::make_unique<fock_builder>(c, b, rec, 0, nullptr, nullptr);
    }
}

embedding_step::~embedding_step() = default;

// Returns a reference to the member, which the next call overwrites; without an active record it
// is empty. sites_nuclei_ is dereferenced here but not filled in the constructor body, so it must
// be set before the first call with an active record.
const std::vector<double>& embedding_step::induced_operator(const fock_builder& builder,
                                                            const std::vector<double>& dens) {
    if (pe_ == nullptr) return vind_;
    std::fill(vind_.begin(), vind_.end(), 0.0);
    indpolcont(*pe_, *sites_nuclei_, c_.view, *layer_, builder.to_ao(dens.data(), 1.0), vind_);
    return vind_;
}

// Expects the plain two-electron matrices in g. The exchange part has to be taken as a difference
// before fde_jxc receives g, since any other term already in g would be counted as exchange.
void embedding_step::frozen_density_pass(std::vector<double>& g, const std::vector<double>& dens, i64 kind,
                                         double thrlog) {
    if (fde_ == nullptr) return;
    const i64 n = b_.ntri();
    if (coulomb_ != nullptr) {
        // the exchange part of G: G less its Coulomb part, J of the total density in every set
        const jk_matrices jk =
            coulomb_->compute(std::vector<double>(dens.begin(), dens.begin() + n), true, false, thrlog);
        // A zero exchange factor makes this pure J. The UHF branch writes it to both spin sets;
        // the restricted one would leave a second set zero, so kind must agree with nmat_.
        const std::vector<double> j = two_particle_sets(jk, kind == 1, nmat_, n, jk_coupling{0.0, nullptr});
        exchange_part_.assign(zu(n * nmat_), 0.0);
        for (i64 k = 0; k < n * nmat_; ++k)
            exchange_part_[zu(k)] = g[zu(k)] - j[zu(k)];
    }
    std::vector<double> unused;
    fde_data::fde_jxc(*fde_, true, g, unused, coulomb_ != nullptr, exchange_part_, n, nmat_);
}

void embedding_step::kinetic_pass(dft_step& xc, const fock_builder& builder, const std::vector<double>& dens,
                                  double param) {
    if (!kinetic_functional()) return;
    std::vector<double> v;
    ekin_ = xc.kinetic(builder, dens.data(), b_.ntri(), fde_->kinfun, param, v);
    // vkin is overwritten in place and must be at least as long as v; the constructor checked it
    // for nmat_ sets. The energy is kept in ekin_ for frozen_kinetic_line.
    std::copy(v.begin(), v.end(), fde_->vkin.begin());
}

// Depends on an earlier frozen_density_pass for exchange_part_; while that is empty, at most the
// Coulomb line is printed.
std::string embedding_step::frozen_density_lines(const std::vector<double>& dens,
                                                 const std::vector<double>& g) const {
    if (fde_ == nullptr) return {};
    const bool uhf = nmat_ == 2;
    double unused = 0.0, coulomb = 0.0, exchange = 0.0;
    esumcl(b_, dens.data(), g.data(), g.data(), unused, coulomb, uhf);
    if (!exchange_part_.empty())
        esumcl(b_, dens.data(), g.data(), exchange_part_.data(), unused, exchange, uhf);
    // Halving removes the double counting of electron pairs in the trace with G. The first trace
    // still contains the exchange: 50 in total with an exchange of -5 prints 55 and -5.
    coulomb *= 0.5;
    exchange *= 0.5;
    std::string out;
    if (!exchange_part_.empty()) {
        out = fstr("(10x,a,2g19.11)", "Coulomb and hyb. exchange energy:", coulomb - exchange, exchange);
    } else if (writes_files()) {
        out = fstr("(10x,a,2g19.11)", "Coulomb energy:", coulomb);
    }
    return out;
}

std::string embedding_step::frozen_kinetic_line(bool final_pass) const {
    if (!kinetic_functional() || !final_pass) return {};
    return fstr("(10x,\"FDE kinetic energy =\",f17.11)", ekin_);
}

void embedding_step::write_kxc(const std::vector<double>& g, bool hf_first, std::ostream& out) const {
    if (!writes_files()) return;
    const bool kin = fde_->kinfun > 0;
    // The selector records two choices, the order flag and the presence of a kinetic functional: 4
    // or 1 with hf_first, 3 or 2 without, the first of each pair being the case with a kinetic
    // term.
    const i64 selector = hf_first ? (kin ? 4 : 1) : (kin ? 3 : 2);
    const fde_ao_transfer& t = *files_;
    // vkin may be empty when no kinetic functional is set; to_ao then yields zeros with symmetry
    // and passes the empty vector through without it.
    fde_write("fde_KXC", fde_->ifde_atom, t.ntri_ao(), nmat_, t.to_ao(g, nmat_), t.to_ao(fde_->vkin, nmat_),
              t.to_ao(fde_->vjxc, nmat_), selector, shell_atom_, shell_offset_, out);
}

void embedding_step::write_zj(const std::vector<double>& kinetic, std::ostream& out) const {
    if (!writes_files()) return;
    const fde_ao_transfer& t = *files_;
    // One matrix is written even for UHF; with symmetry just the first set of vjxc is converted.
    fde_write("fde_ZJ", fde_->ifde_atom, t.ntri_ao(), 1, t.to_ao(fde_->vzj, 1), t.to_ao(fde_->vjxc, 1),
              t.to_ao(kinetic, 1), 3, shell_atom_, shell_offset_, out);
}

// Sets up the order of basis functions in the embedding files. With one irrep that is the run's
// own order: u_ and perm_ stay empty and both transfers return their input unchanged. Otherwise
// shells are grouped by atom, and perm_ gives the run's function index for each position in the
// file.
fde_ao_transfer::fde_ao_transfer(const calculation& c) : c_(c), b_(blocks_of(c)), nbf_(c.nbf()) {
    const std::size_t nsh = c.view.shells.size();
    std::vector<std::size_t> order(nsh);
    for (std::size_t s = 0; s < nsh; ++s)
        order[s] = s;
    if (b_.nirrep() == 1) {
        // the files' storage itself
        for (std::size_t s = 0; s < nsh; ++s) {
            shell_atom_.push_back(c.view.shell2atom[s]);
            // shell2bf counts from 1, the stored offsets from 0.
            shell_offset_.push_back(c.view.shell2bf[s] - 1);
        }
        return;
    }
    // This map runs over the nbf_ basis functions, unlike the builder's, which is used with the
    // Cartesian count nc_.
    u_ = sao_ao_map(c);
    // The stable sort keeps shells of one atom in their original order, which the file positions
    // depend on.
    std::stable_sort(order.begin(), order.end(), [&c](std::size_t x, std::size_t y) {
        return c.view.shell2atom[x] < c.view.shell2atom[y];
    });
    // the functions of a shell: up to the next first function of the run
    std::vector<i64> first(nsh);
    for (std::size_t s = 0; s < nsh; ++s)
        first[s] = c.view.shell2bf[s] - 1;
    std::vector<i64> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t s : order) {
        // A shell ends where the next higher first function begins, or at nbf_. First functions 0,
        // 1, 4 with nbf_ = 7 give sizes 1, 3, 3; on atoms 1, 2, 1 the shell order is 0, 2, 1,
        // perm_ becomes 0, 4, 5, 6, 1, 2, 3 and the offsets are 0, 1, 4.
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), first[s]);
        const i64 end = next == sorted.end() ? nbf_ : *next;
        shell_atom_.push_back(c.view.shell2atom[s]);
        shell_offset_.push_back(i64(perm_.size()));
        for (i64 f = first[s]; f < end; ++f)
            perm_.push_back(f);
    }
    // A gap or a shared first function would make perm_ too short or too long and misplace matrix
    // elements, so the run stops here.
    if (i64(perm_.size()) != nbf_)
        quit("frozen-density embedding: the shells do not cover the basis functions");
}

std::vector<double> fde_ao_transfer::to_sao(const std::vector<double>& ao, i64 nmat) const {
    if (u_.empty()) return ao;
    const i64 n = ntri_ao(), ntri = b_.ntri();
    std::vector<double> sao(zu(nmat * ntri), 0.0), full(zu(nbf_ * nbf_));
    // Sets missing from a short input stay zero instead of being read past the end.
    for (i64 s = 0; s < nmat && (s + 1) * n <= i64(ao.size()); ++s) {
        for (i64 i = 0, k = s * n; i < nbf_; ++i)
            for (i64 j = 0; j <= i; ++j, ++k) {
                const i64 p = perm_[zu(i)], q = perm_[zu(j)];
                // Both halves are filled because perm_ can reverse the order of a pair, so p may
                // be smaller than q.
                full[zu(p * nbf_ + q)] = full[zu(q * nbf_ + p)] = ao[zu(k)];
            }
        cartesian_to_sao(full, b_.n, c_.group.irdim, u_, nbf_, sao.data() + s * ntri);
    }
    return sao;
}

// The reverse of to_sao: the SAO blocks are expanded to a full square in the run's order and then
// read through perm_ into the file's lower triangle. ao is indexed by file position, full by run
// index.
std::vector<double> fde_ao_transfer::to_ao(const std::vector<double>& sao, i64 nmat) const {
    if (u_.empty()) return sao;
    const i64 n = ntri_ao(), ntri = b_.ntri();
    std::vector<double> ao(zu(nmat * n), 0.0);
    for (i64 s = 0; s < nmat && (s + 1) * ntri <= i64(sao.size()); ++s) {
        const std::vector<double> full =
            sao_to_cartesian(sao.data() + s * ntri, b_.n, c_.group.irdim, u_, nbf_);
        for (i64 i = 0, k = s * n; i < nbf_; ++i)
            for (i64 j = 0; j <= i; ++j, ++k)
                ao[zu(k)] = full[zu(perm_[zu(j)] * nbf_ + perm_[zu(i)])];
    }
    return ao;
}

} // namespace qx::scf
