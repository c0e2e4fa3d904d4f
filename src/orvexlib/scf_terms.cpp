#include "orvexlib/scf_terms.hpp"

#include "cosmolib/cosmo_post_scf.hpp"
#include "orvexlib/scf_diis.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace qx::scf {

namespace {

// The density sets a kind's J/K build needs: a closed shell its one set, ROHF all its sets (the total and
// every open shell's own), two spins the total and the spin set, of which only the total when no exchange
// is wanted.
std::vector<double> jk_sets_of(const std::vector<double>& dens, i64 kind, i64 ntri, bool want_k) {
    if (kind == 2) return dens;
    const i64 n = kind == 0 || (kind == 1 && !want_k) ? 1 : 2;
    return std::vector<double>(dens.begin(), dens.begin() + std::min<i64>(n * ntri, i64(dens.size())));
}

// The electrons a density set holds: tr(P S) over the irreps, each block once for every partner.
double density_electrons(const sao_blocks& b, const double* s, const double* p) {
    double ne = 0.0;
    i64 off = 0;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        const i64 n = b.n[zu(i)];
        ne += double(b.deg[zu(i)]) * packed_trace(s + off, p + off, n);
        off += n * (n + 1) / 2;
    }
    return ne;
}

// How far the grid's N may stand from the electrons of the converged density on the final grid: a
// hundredth of them, and at least a tenth of one electron. The grid's honest error is that of the outermost
// density's tail, which belongs to an electron or two and not to the molecule's size: H- in d-aug-cc-pVDZ
// integrates to 1.952 of 2 on gridsize 1 (0.048 apart) and 1.973 on m3, the coarsest grids a run can ask
// for keep water and ammonia within a few 1e-4. A grid that parts by more integrates a part of the density
// or something beside it: thresh 3 leaves 9.708 of water's ten on its final grid (0.29 apart), rmap 1000
// on gridsize 3 8.876, thresh 1 2.29.
constexpr double electrons_relative = 1e-2, electrons_absolute = 0.1;

// Before convergence the density is a pass of the start, not the molecule's: from the core Hamiltonian a
// pass may put much of its charge into diffuse functions that reach past any grid (d-aug-cc-pVDZ, pass 3
// on gridsize 1 and on m3: OH- 6.17 of 10 electrons, NH2- 6.40, F- 8.54; OH- is back to 9.997 by pass 5).
// There only a grid that plainly misses the molecule stops the run: one holding less than a tenth of the
// electrons (rmap 1e10 and a grid of no points hold none), or counting them nearly twice.
constexpr double electrons_missed = 0.9;

// Below the stop, a final grid that parts from the density by more than 0.07 electron is told in a
// warning: every run of the tests on every grid keeps within 0.049 (H- in d-aug-cc-pVDZ on gridsize 1,
// 0.027 on the default grid m3, the rest 0.025 or less), and grids that lose a measurable part of the
// energy part by 0.099 and more (the warning rows of the electron-count table), 1.4 times the bound
// either way. The count of the outermost tail does not grow with the molecule, so the bound is absolute.
constexpr double electrons_noted = 0.07;

std::string e_text(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

} // namespace

std::string xc_term::electron_count_text(double ne, double tol, const char* grid) const {
    const dftpar& d = xc_.settings();
    return "the " + std::string(grid) + " integrates the density to N = " + e_text(xc_.electrons()) +
           " electrons, the density holds " + e_text(ne) + " (more than " + e_text(tol) +
           " apart): the grid of $dft gridsize " + (d.mgriduse ? "m" : "") + std::to_string(d.gridsize) +
           ", radsize " + std::to_string(d.radsize) +
           (d.lobatto ? ", ntheta " + std::to_string(d.ntheta) + ", nphi " + std::to_string(d.nphi) : std::string()) +
           ", rmap " + e_text(d.rmapset ? d.rmap : 1.0) +
           ", thresholds dgrenze " + e_text(d.dgrenze) + " qgrenze " + e_text(d.qgrenze) + " fgrenze " +
           e_text(d.fgrenze) + " sgrenze " + e_text(d.sgrenze) + " fcut " + e_text(d.fcut) +
           " (thresh k sets all five to 10^-k)";
}

void xc_term::check_electrons(const double* dens, const char* grid, bool converged) {
    if (overlap_ == nullptr || blocks_ == nullptr) return;
    const double ne = density_electrons(*blocks_, overlap_->data(), dens), n = xc_.electrons();
    const double scale = std::max(std::abs(ne), 1.0);
    const double tol = std::max(electrons_relative * scale, electrons_absolute);
    if (std::isfinite(n) && std::abs(n - ne) <= tol) {
        if (converged && std::abs(n - ne) > electrons_noted)
            final_warning_ = " WARNING : " + electron_count_text(ne, electrons_noted, grid) +
                             "; the energy misses the part of the density the grid does not reach\n";
        return;
    }
    if (converged || !std::isfinite(n) || std::abs(n - ne) > electrons_missed * scale)
        quit(electron_count_text(ne, converged ? tol : electrons_missed * scale, grid) +
             " does not hold this molecule");
    // once a run: a start's passes may part for several passes running
    if (warned_) return;
    warned_ = true;
    warning_ = " WARNING : in this pass " + electron_count_text(ne, tol, grid) +
               "; the count of the converged density decides\n";
}

std::vector<double> jk_term::full(const std::vector<double>& dens, i64 kind, double tlog, bool timing) {
    const i64 ntri = builder_.ntri(), nsets = i64(dens.size()) / ntri;
    // Three or more shell sets of a restricted run: one build of all sets together with the coupling
    // matrices. Two sets keep J and K of each set apart, combined below with the same coupling: the build
    // of the two in one gives the same G only to rounding, and an open-shell iteration's passes follow
    // that rounding (the row "NO 2Pi cc-pVDZ c1" of open_shell_convergence_test runs this road).
    if (kind == 2 && coupling_.open != nullptr && nsets > 2)
        return builder_.open_shell_sets(dens, *coupling_.open, coupling_.exchange, tlog, timing);
    const bool want_k = coupling_.exchange != 0.0;
    const jk_matrices m = builder_.compute(jk_sets_of(dens, kind, ntri, want_k), true, want_k, tlog, timing);
    return two_particle_sets(m, kind == 1, nsets, ntri, coupling_);
}

void jk_term::build(scf_pass& p) {
    *p.g = own_build_ ? full(*p.ddens, build_kind(p.uhf, p.nshls), p.tlog, p.timing)
                      : std::vector<double>(zu(p.nsets * p.ntri), 0.0);
    dfmat(p.g->data(), p.nsets * p.ntri, dd_, ifock_, scratch_);
}

void jk_term::add_two_particle(const scf_pass& p, std::vector<double>& fock, double s2e) const {
    const std::vector<double>& g = *p.g;
    const i64 ntri = p.ntri;
    for (i64 k = 0; k < ntri; ++k)
        fock[zu(k)] += s2e * g[zu(k)];
    if (p.uhf) {
        for (i64 k = 0; k < ntri; ++k)
            fock[zu(ntri + k)] += s2e * g[zu(ntri + k)];
    } else {
        // an open shell's operator: the closed-shell one less its own exchange part
        for (i64 s = 1; s < p.nshls; ++s)
            for (i64 k = 0; k < ntri; ++k)
                fock[zu(s * ntri + k)] += s2e * (g[zu(k)] - g[zu(s * ntri + k)]);
    }
}

bool jk_term::exchange_part(const scf_pass& p, const std::vector<double>& dens,
                            std::vector<double>& k) const {
    if (!own_build_) return false;
    const bool want_k = coupling_.exchange != 0.0;
    const jk_matrices m =
        want_k ? builder_.compute_aside(jk_sets_of(dens, build_kind(p.uhf, p.nshls), p.ntri, true), false,
                                        true, p.tlog)
               : jk_matrices{};
    k = two_particle_sets(m, p.uhf, i64(dens.size()) / p.ntri, p.ntri, coupling_);
    return true;
}

void xc_term::build(scf_pass& p) {
    exc_ = xc_.run(builder_, p.dens->data(), p.ntri, vxc_, 1, true, p.timing);
    warning_.clear();
    check_electrons(p.dens->data(),
                    xc_.final_grid_pending() ? "small grid of the iterations" : "integration grid", false);
}

void xc_term::add_two_particle(const scf_pass& /*p*/, std::vector<double>& fock, double s2e) const {
    for (std::size_t k = 0; k < vxc_.size(); ++k)
        fock[k] += s2e * vxc_[k];
}

std::string xc_term::lines(const scf_pass& p) const {
    const double ne = xc_.electrons(), ns = xc_.spin();
    std::string s;
    if (p.uhf) s += fstr("(26x,\"   Na =\",g17.11,\"      Nb =\",g17.11)", 0.5 * (ne + ns), 0.5 * (ne - ns));
    return s + fstr("(26x,\"  Exc =\",f19.12,\"     N =\",g17.11)", exc_, ne) + warning_;
}

double xc_term::after_convergence(const scf_pass& p, std::ostream& out) {
    // the iterations ran on the small grid: the converged density's Exc once more on the big one
    if (xc_.final_grid_pending())
        out << fstr("(a)", " Big Grid ") << fstr("(a,2f16.8)", " e2xc, e2xcold =", exc_, exc_);
    if (p.timing) timex("init", "scf.dft");
    const double change = xc_.big_grid_change(builder_, p.dens->data(), p.ntri);
    if (p.timing) timex("measure", "scf.dft");
    check_electrons(p.dens->data(), "integration grid of the final energy", true);
    out << final_warning_;
    exc_ += change;
    return change;
}

void cosmo_term::build(scf_pass& p) {
    if (p.timing) timex("init", "cosmo.dophi");
    ediel_ = step_.step(p.dens->data(), v_);
    if (p.timing) timex("measure", "cosmo.dophi");
}

void cosmo_term::add_response(const scf_pass& p, std::vector<double>& fock) const {
    if (p.timing) timex("init", "cosmo.fockup");
    for (i64 s = 0; s < p.nsets; ++s)
        for (i64 k = 0; k < p.ntri; ++k)
            fock[zu(s * p.ntri + k)] += v_[zu(k)];
    if (p.timing) timex("measure", "cosmo.fockup");
}

std::string cosmo_term::lines(const scf_pass& /*p*/) const {
    return fstr("(26x,\"Ediel =\",f19.12)", ediel_);
}

// the charges of a run that did not converge are corrected and written nowhere
void cosmo_term::finish(const scf_pass& p, double energy) {
    if (!p.master || !p.converged) return;
    if (timing_) timex("init", "cosmo.oc");
    cosmo_scf_result(c_, step_, p.dens->data(), energy, data_, arrays_, timing_);
    if (timing_) timex("measure", "cosmo.oc");
}

void cosmo_term::end_report(const scf_pass& p, double energy) const {
    if (p.master) cosmo_scf_report(c_, energy, data_, arrays_);
}

void pe_term::add_one_electron(std::vector<double>& h) const {
    for (std::size_t k = 0; k < h.size(); ++k)
        h[k] = h[k] + (*vind_)[k];
}

std::string pe_term::lines(const scf_pass& /*p*/) const {
    return fstr("(26x,\"Epol =\",f19.12)", embed_.polarisation_energy());
}

void fde_term::build(scf_pass& p) {
    if (!p.master) return;
    embed_.frozen_density_pass(*p.g, *p.dens, p.uhf ? 1 : 0, p.tlog);
    if (embed_.frozen_density()) g_ = *p.g;
}

std::string fde_term::lines(const scf_pass& p) const {
    return embed_.frozen_density_lines(*p.dens, embed_.frozen_density() ? g_ : *p.g);
}

std::vector<placed_text> fde_term::placed_lines(const scf_pass& p) const {
    return {{line_place::frozen_density, lines(p)},
            {line_place::frozen_density_kinetic, embed_.frozen_kinetic_line(p.final_pass)}};
}

void fde_term::last_pass(const scf_pass& p, std::ostream& out) {
    if (!p.master || !embed_.writes_files()) return;
    if (embed_.kxc_is_exchange_part()) {
        embed_.write_kxc(embed_.exchange_part(), true, out);
        return;
    }
    const std::vector<double>& g = *p.g;
    // a Hartree-Fock pass writes the pair twice, the second write replacing the first
    if (xc_ == nullptr) embed_.write_kxc(g, true, out);
    std::vector<double> m1 = g;
    if (xc_ != nullptr) {
        const std::vector<double>& vxc = xc_->matrix();
        for (std::size_t k = 0; k < vxc.size() && k < m1.size(); ++k)
            m1[k] += vxc[k];
    }
    embed_.write_kxc(m1, false, out);
}

scf_term* scf_terms::add(std::unique_ptr<scf_term> t) {
    owned.push_back(std::move(t));
    return add(*owned.back());
}

scf_term* scf_terms::add(scf_term& t) {
    steps.push_back(&t);
    return &t;
}

std::string scf_terms::pass_lines(const scf_pass& p) const {
    std::vector<placed_text> all;
    for (const scf_term* t : steps)
        for (placed_text& x : t->placed_lines(p))
            if (x.place != line_place::none) all.push_back(std::move(x));
    std::stable_sort(all.begin(), all.end(),
                     [](const placed_text& x, const placed_text& y) { return x.place < y.place; });
    std::string out;
    for (const placed_text& x : all)
        out += x.text;
    return out;
}

term_energy scf_terms::energy() const {
    term_energy e;
    for (const scf_term* t : steps) {
        const term_energy x = t->energy();
        e.external += x.external;
        e.xc += x.xc;
        e.setup += x.setup;
        e.shown += x.shown;
    }
    return e;
}

double scf_terms::nuclear_energy(double enuc) const {
    for (const scf_term* t : steps)
        enuc += t->energy().nuclear;
    return enuc;
}

} // namespace qx::scf
