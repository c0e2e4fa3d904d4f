/*
 * Turns orbital energies into fractional occupations for Fermi smearing and lowers the electron
 * temperature between updates. fon_init must run first: it reads the settings through foninp and
 * puts the electron count and starting temperature into the fon record that fon_update works from.
 * fon_update then either switches smearing off or calls fonocc, where ferlev finds the Fermi level
 * by a root search on ffunc, occupf fills the orbitals and normocc corrects their sum; fixnue
 * joins in when the number of unpaired electrons is held. Orbital arrays run irrep after irrep,
 * and in occ the beta values follow the nmo alpha values.
 */
#include "utilmod/fon.hpp"

#include <cmath>
#include <iostream>
#include <numbers>

#include "utilib/constants.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/occupations_out.hpp"

namespace qx {

namespace {
const double sqrtpi = std::sqrt(std::numbers::pi);
constexpr std::int64_t max_evaluations = 10000;
constexpr std::int64_t max_nue_steps = 1000;

// The factor 4/sqrt(pi) gives the error function form the same slope at the Fermi level as the
// Fermi function, 1/(w sqrtpi) = 1/(4kT).
double width(double temp) {
    return temp * (4 * boltzmann_hartree) / sqrtpi;
}

// Callers ask this before entropy_term: a full orbital has f = 1, where log(1 - f) is minus
// infinity and its product with 0 is NaN.
bool fractional(double x) {
    return std::abs(x) > 1.0e-6 && std::abs(x - std::round(x)) > 1.0e-6;
}

// Negative for 0 < f < 1 (f = 0.5 gives -0.693), so callers subtract it to get a positive entropy.
// f is the filling per spin, so closed-shell occupations are halved first.
double entropy_term(double f) {
    return f * std::log(f) + (1.0 - f) * std::log(1.0 - f);
}
} // namespace

namespace type_fon {
void allocate_fon(std::int64_t n, fon& r) {
    r.nfermi = n;
    or_stop([&] { r.efermi.assign(std::size_t(std::max<std::int64_t>(n, 0)), 0.0); },
            [] { quit("Allocation fails for efermi in <allocate_fon>"); });
}
void deallocate_fon(fon& r) {
    r.efermi.clear();
    r.efermi.shrink_to_fit();
}
void mpi_bcast_fon(fon&, const mpiparam&) {} // one process: nothing to send
} // namespace type_fon

void foninp(std::string_view control, fon& r, bool quiet, bool uhf, std::ostream& out) {
    // The defaults are set before the group is looked for, so a run without $fermi still gets
    // defined settings with on false. nue is not among them and keeps what r held.
    r.on = false;
    r.tmstrt = 300.0;
    r.tmend = 300.0;
    r.tmfac = 1.0;
    r.hlcrt = 0.1;
    r.stop = 1.0e-3;
    r.fixnue = false;
    r.addts = false;
    r.noerf = false;
    const std::string ctl(trim_right(control));
    std::int64_t u = file_utils::open_seq(ctl, {.form = "formatted"});
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(u, 1, ipos, line, "$fermi");
    file_utils::releaseunit(u);
    if (ipos != 1) return;
    r.on = true;
    std::int64_t ierr = 0;
    rembl(line, "=", 1, ierr);
    const std::string where = number_place("$fermi", ctl, line);
    // The value after key, when one can be read, in the domain d. The temperatures are bounded below by
    // the checks after, and above by 10^6 K, where kT is some 3 hartree and every orbital of a valence
    // basis holds an almost equal share; far beyond, the Fermi level is no longer found and the iteration
    // converges on occupations left from before (water at 10^12 K: 20 hartree). The cooling factor is
    // positive (a factor of 0 or less leaves a temperature of no electron distribution); the gap and energy
    // criteria and the number of unpaired electrons are not negative. A keyword counts with its "="; the
    // value is read after the name, which also names it in a refusal.
    auto take = [&](std::string_view name, double& target, const number_domain& d) {
        if (line.find(std::string(name) + "=") == std::string::npos) return false;
        double v = 0.0;
        if (inpropt(line, name, v, d, where) <= 0) return false;
        target = v;
        return true;
    };
    const number_domain temperature = number_domain::finite().at_most(1.0e6);
    take("tmstrt", r.tmstrt, temperature);
    take("tmend", r.tmend, temperature);
    take("tmfac", r.tmfac, number_domain::positive());
    take("hlcrt", r.hlcrt, number_domain::non_negative());
    const bool has_stop = take("stop", r.stop, number_domain::non_negative());
    // A given nue also tightens the default stop from 1e-3 to 1e-5. A stop from the input wins, so
    // it has to be read before this test.
    if (uhf && take("nue", r.nue, number_domain::non_negative())) {
        r.fixnue = true;
        if (!has_stop) r.stop = 1.0e-5;
    }
    r.addts = line.find("addTS") != std::string::npos;
    r.noerf = line.find("noerf") != std::string::npos;
    // The checks cover defaults too: tmend=500 alone stops the run, because tmstrt is still 300. A
    // tmfac of exactly 1.0 passes and keeps the temperature constant.
    if (r.tmstrt < 10.0) quit(" Too low initial temperature for FON calculation!");
    if (r.tmend < 10.0) quit(" Too low final temperature for FON calculation!");
    if (r.tmend > r.tmstrt) quit(" Final temperature > initial temperature for FON calculation!");
    if (r.tmfac > 1.0) quit(" Cooling factor for FON calculation must be < 1.0!");
    if (quiet) return;
    std::string p = "    Fermi smearing switched on\n";
    p += fstr("(a,f8.2)", "      Initial electron temperature: ", r.tmstrt);
    p += fstr("(a,f8.2)", "        Final electron temperature: ", r.tmend);
    p += fstr("(a,f8.3)", "                  Annealing factor: ", r.tmfac);
    p += fstr("(a,e8.1)", "       Annealing if HOMO-LUMO gap < ", r.hlcrt);
    p += fstr("(a,e8.1)", "      Smearing switched off if DE < ", r.stop);
    if (r.fixnue) p += fstr("(a,f8.3)", " Number of unpaired elec. fixed to: ", r.nue);
    if (r.addts) p += "  Entropic contribution to Energy -TS enabled\n";
    if (r.noerf) p += "  Fermi statistics used instead of error function \n";
    out << p;
}

// Irreps without a deg entry count with degeneracy 1. entropy is added to, not reset, so two calls
// can sum two spin sets; with uhf false the final doubling also hits the incoming value, which
// therefore has to be 0.
double elecount(const std::vector<std::int64_t>& deg, const std::vector<std::int64_t>& nmos,
                const double* occ, double& entropy, bool uhf) {
    double n = 0.0;
    std::int64_t off = 0;
    for (std::size_t i = 0; i < nmos.size(); ++i) {
        const double d = double(i < deg.size() ? deg[i] : 1);
        for (std::int64_t k = 0; k < nmos[i]; ++k) {
            const double x = occ[off + k];
            n += d * x;
            if (fractional(x)) entropy -= d * entropy_term(uhf ? x : x / 2.0);
        }
        off += nmos[i];
    }
    if (!uhf) entropy *= 2.0;
    return n;
}

void fon_init(fon& r, std::string_view control, const mpiparam& mpinodes, bool, bool quiet, bool uhf,
              std::int64_t nocset, const double* occ, std::int64_t nmo, const std::vector<std::int64_t>& nmos,
              const std::vector<std::int64_t>& deg, std::ostream& out) {
    if (mpinodes.master || !mpinodes.parallel) foninp(control, r, quiet, uhf, out);
    if (!r.on) return;
    r.final = false;
    r.gap = 0.0;
    r.temp = r.tmstrt;
    if (!uhf && nocset > 1) quit("FON calculation for ROHF not possible");
    r.entropy = 0.0;
    r.nelec = elecount(deg, nmos, occ, r.entropy, uhf);
    if (uhf) r.nelec += elecount(deg, nmos, occ + nmo, r.entropy, uhf);
    // Removes the small error of the summed occupations, so that ferlev and normocc aim at a whole
    // number: 9.9999998 becomes 10.
    r.nelec = std::round(r.nelec);
    r.mts = -(r.temp * boltzmann_hartree_ts * r.entropy);
}

// Falls from 1 far below the Fermi level through 0.5 at x = 0 to 0 far above it.
double ercfun(double x) {
    return 0.5 * std::erfc(x);
}
// This is the derivative of ercfun with respect to mu, not x: x = (e - mu)/w brings in a factor
// -1/w, which cancels the minus sign of the erfc derivative, so the result is positive.
double dercfun(double x, double w) {
    return std::exp(-x * x) / (w * sqrtpi);
}

namespace {
double occmax_of(const fon_system& s) {
    return s.uhf || s.oneset ? 1.0 : 2.0;
}
std::int64_t nspin_of(const fon_system& s) {
    return s.uhf ? 2 : 1;
}
} // namespace

// An orbital exactly at mu gets half the maximum. Far above mu the exponential may overflow to
// infinity, which still gives 0. Values below threshold become exact zeros, which the scaling in
// normocc cannot bring back.
void occupf(const fon_system& s, double temp, double mu, double threshold, const double* ea, const double* eb,
            bool noerf, double* occ) {
    const double om = occmax_of(s), w = width(temp), kt = boltzmann_hartree * temp;
    for (std::int64_t sp = 0; sp < nspin_of(s); ++sp) {
        const double* e = sp == 0 ? ea : eb;
        for (std::int64_t k = 0; k < s.nmo; ++k) {
            double o = noerf ? om / (std::exp((e[k] - mu) / kt) + 1.0) : om * ercfun((e[k] - mu) / w);
            if (o < threshold) o = 0.0;
            occ[sp * s.nmo + k] = o;
        }
    }
}

// f is the calculated minus the wanted electron count and df its slope in mu. f grows with mu,
// which ferlev relies on for its bracket. No threshold is applied to the count, unlike in occupf,
// so normocc has a small difference left to correct.
void ffunc(const fon_system& s, double nelec, double temp, double mu, const double* ea, const double* eb,
           bool noerf, double& f, double& df) {
    const double om = occmax_of(s), w = width(temp), kt = boltzmann_hartree * temp;
    double n = 0.0;
    df = 0.0;
    for (std::int64_t sp = 0; sp < nspin_of(s); ++sp) {
        const double* e = sp == 0 ? ea : eb;
        std::int64_t off = 0;
        for (std::size_t i = 0; i < s.nmos.size(); ++i) {
            const double d = double(i < s.deg.size() ? s.deg[i] : 1);
            for (std::int64_t k = off; k < off + s.nmos[i]; ++k) {
                if (noerf) {
                    const double ex = std::exp((e[k] - mu) / kt);
                    const double o = om / (ex + 1.0);
                    n += d * o;
                    // An infinite ex would give infinity over infinity, a NaN that spoils df.
                    // Orbitals with o up to 1e-6 are left out of the slope but still count in n.
                    if (o > 1.0e-6 && std::isfinite(ex)) df += d * om * ex / (kt * (ex + 1.0) * (ex + 1.0));
                } else {
                    const double x = (e[k] - mu) / w;
                    n += d * om * ercfun(x);
                    df += d * om * dercfun(x, w);
                }
            }
            off += s.nmos[i];
        }
    }
    f = n - nelec;
}

bool ferlev(const fon_system& s, double nelec, double temp, const double* ea, const double* eb, bool noerf,
            double& mu, std::ostream& out) {
    // The starting interval is widened until f changes sign. Too many electrons at lo move it down
    // (-3.14 to -4.71), too few at hi move it up (0.5 to 1.5); multiplying works because lo is
    // negative and hi positive.
    double lo = -std::numbers::pi, hi = 0.5;
    double flo = 0, fhi = 0, d = 0;
    std::int64_t count = 0;
    for (;;) {
        ffunc(s, nelec, temp, lo, ea, eb, noerf, flo, d);
        ffunc(s, nelec, temp, hi, ea, eb, noerf, fhi, d);
        count += 2;
        if (flo * fhi < 0.0 || std::abs(flo) < 1e-12 || std::abs(fhi) < 1e-12) break;
        if (count > max_evaluations) {
            out << lstr(" Could not find bracket for Fermi level")
                << lstr(" Continuing with previous occupation numbers");
            return false;
        }
        if (flo > 0.0) lo *= 1.5;
        if (fhi < 0.0) hi *= 3.0;
    }
    // mu is first written here, so a failed bracket leaves the caller's value as it was.
    mu = 0.5 * (lo + hi);
    double f = 0, df = 0;
    ffunc(s, nelec, temp, mu, ea, eb, noerf, f, df);
    ++count;
    double dxold = hi - lo, dx = dxold;
    for (;;) {
        // A flat count (every orbital far from the level) has no Newton step: the exact count is the answer.
        if (df == 0.0 && std::abs(f) < 1e-12) return true;
        // A Newton step is taken only if it lands between lo and hi and is at most half as long as
        // the step before last. Otherwise the interval is halved, which still makes progress where
        // the count is almost flat in mu.
        if (df == 0.0 || ((mu - hi) * df - f) * ((mu - lo) * df - f) > 0.0 ||
            std::abs(2.0 * f) > std::abs(dxold * df)) {
            dxold = dx;
            dx = 0.5 * (hi - lo);
            mu = lo + dx;
        } else {
            dxold = dx;
            dx = f / df;
            mu -= dx;
        }
        // Both step and count error have to be below 1e-12; f still belongs to the mu before this
        // step.
        if (std::abs(dx) < 1e-12 && std::abs(f) < 1e-12) return true;
        ffunc(s, nelec, temp, mu, ea, eb, noerf, f, df);
        if (++count > max_evaluations) {
            out << lstr(" Fermi level did not converge") << lstr(" Difference Ncalc - Ntot = ", f)
                << lstr(" Continuing with previous occupation numbers");
            return false;
        }
        // The count grows with mu, so a level with too many electrons becomes the upper end and
        // one with too few the lower, which keeps the root enclosed.
        if (f >= 0.0)
            hi = mu;
        else
            lo = mu;
    }
}

// The first pass only caps and sums. Scaling stops at the maximum om, so full orbitals leave the
// missing charge to the others and several passes may be needed: 2.0 and 0.9 with om = 2 and nelec
// = 3 become 2.0 and 0.931 after scaling by 3/2.9, and the next factor is 3/2.931.
void normocc(const fon_system& s, double nelec, double* occ, std::ostream& out) {
    const double om = occmax_of(s);
    double scale = 1.0, n = 0.0;
    for (std::int64_t it = 0; it < max_evaluations; ++it) {
        n = 0.0;
        for (std::int64_t sp = 0; sp < nspin_of(s); ++sp) {
            std::int64_t off = sp * s.nmo;
            for (std::size_t i = 0; i < s.nmos.size(); ++i) {
                const double d = double(i < s.deg.size() ? s.deg[i] : 1);
                for (std::int64_t k = off; k < off + s.nmos[i]; ++k) {
                    occ[k] = std::min(scale * occ[k], om);
                    n += d * occ[k];
                }
                off += s.nmos[i];
            }
        }
        if (std::abs(nelec - n) < 1e-8) return;
        scale = nelec / n;
    }
    out << lstr(" WARNING: Using unnormalized occupation numbers") << lstr(" Sum of occupation numbers: ", n);
}

// Raising all alpha energies by one constant moves electrons from alpha to beta at a fixed total,
// and lowering them does the reverse. The shift starts in steps of 0.1, and acc sums what has been
// applied so that it can be taken off at the end.
void fixnue(const fon_system& s, double nelec, double temp, double* ea, const double* eb, double nue,
            bool noerf, double& mu, double* occ, std::ostream& out) {
    double step = 0.1, acc = 0.0, dprev = 0.0, lastdir = 0.0;
    bool first = true, held = false;
    for (std::int64_t it = 0; it < max_nue_steps; ++it) {
        occupf(s, temp, mu, 1.0e-6, ea, eb, noerf, occ);
        normocc(s, nelec, occ, out);
        double unpaired = 0.0;
        std::int64_t off = 0;
        for (std::size_t i = 0; i < s.nmos.size(); ++i) {
            const double d = double(i < s.deg.size() ? s.deg[i] : 1);
            for (std::int64_t k = off; k < off + s.nmos[i]; ++k)
                unpaired += d * (occ[k] - occ[s.nmo + k]);
            off += s.nmos[i];
        }
        const double dd = unpaired - nue;
        if (std::abs(dd) <= 0.001) {
            held = true;
            break;
        }
        // With dprev equal to dd the product below is positive, so the first pass shifts and sets
        // lastdir before the undo branch can need it.
        if (first) {
            dprev = dd;
            first = false;
        }
        if (dd * dprev > 0.0) {
            lastdir = dd >= 0.0 ? 1.0 : -1.0;
            for (std::int64_t k = 0; k < s.nmo; ++k)
                ea[k] += lastdir * step;
            acc += lastdir * step;
            // The shifted energies need a new Fermi level before occupf runs again at the top of
            // the loop.
            ferlev(s, nelec, temp, ea, eb, noerf, mu, out);
            dprev = dd;
        } else {
            // Takes back the step that went past nue and leaves dprev alone. The next pass then
            // sees the old sign again and tries half the step, 0.05 after 0.1.
            for (std::int64_t k = 0; k < s.nmo; ++k)
                ea[k] -= lastdir * step;
            acc -= lastdir * step;
            ferlev(s, nelec, temp, ea, eb, noerf, mu, out);
            step *= 0.5;
        }
    }
    // A target the orbitals cannot reach would otherwise keep this loop running for ever.
    if (!held)
        out << lstr(" WARNING: number of unpaired electrons could not be fixed to ", nue)
            << lstr(" Continuing with the last occupation numbers");
    // This needs the shifted energies, so it has to come before they are restored. When the steps
    // run out, it also brings the last shift into occ.
    occupf(s, temp, mu, 1.0e-6, ea, eb, noerf, occ);
    normocc(s, nelec, occ, out);
    for (std::int64_t k = 0; k < s.nmo; ++k)
        ea[k] -= acc;
}

void fonocc(const fon_system& s, std::int64_t nocset, double nelec, double temp, double* ea, const double* eb,
            bool fixnue, double nue, fon_counts& c, double& gap, double* occ, double& mts, bool noerf,
            std::ostream& out) {
    const std::int64_t nspin = nspin_of(s);
    double mu = 0.0;
    // Without a Fermi level, occ and c keep their earlier contents; gap and mts are still computed
    // from those occupations, but the table is not printed.
    const bool found = ferlev(s, nelec, temp, ea, eb, noerf, mu, out);
    if (found) {
        occupf(s, temp, mu, 1.0e-6, ea, eb, noerf, occ);
        normocc(s, nelec, occ, out);
        // The qx:: is needed because the bool parameter fixnue hides the function of that name.
        if (fixnue && s.uhf && !s.oneset) qx::fixnue(s, nelec, temp, ea, eb, nue, noerf, mu, occ, out);
        const std::size_t nir = s.nmos.size();
        c.pos.assign(nir, 0);
        c.counts.assign(nir * std::size_t(std::max<std::int64_t>(nocset, 1)), 0);
        c.largest = 0;
        c.weighted = 0;
        std::int64_t off = 0;
        for (std::size_t i = 0; i < nir; ++i) {
            // pos takes the highest occupied position in either spin, counts the number of
            // occupied orbitals in each set: with orbitals 1, 2 and 4 filled, pos is 4 and the
            // count 3.
            for (std::int64_t k = 1; k <= s.nmos[i]; ++k) {
                for (std::int64_t sp = 0; sp < nspin; ++sp)
                    if (std::abs(occ[sp * s.nmo + off + k - 1]) > 1.0e-6) c.pos[i] = k;
                for (std::int64_t st = 0; st < nocset && st < nspin; ++st)
                    if (occ[st * s.nmo + off + k - 1] > 1.0e-6) ++c.counts[std::size_t(st) * nir + i];
            }
            c.largest = std::max(c.largest, c.pos[i]);
            c.weighted += (i < s.deg.size() ? s.deg[i] : 1) * c.pos[i];
            off += s.nmos[i];
        }
    }
    double homo = 0.0, lumo = 0.0, ent = 0.0;
    // These flags let the first orbital found replace the starting 0.0; without them a highest
    // occupied energy below zero would never be taken.
    bool hset = false, lset = false;
    for (std::int64_t sp = 0; sp < nspin; ++sp) {
        const double* e = sp == 0 ? ea : eb;
        std::int64_t off = 0;
        for (std::size_t i = 0; i < s.nmos.size(); ++i) {
            const double d = double(i < s.deg.size() ? s.deg[i] : 1);
            for (std::int64_t k = off; k < off + s.nmos[i]; ++k) {
                const double o = occ[sp * s.nmo + k];
                // Even a slightly filled orbital counts as occupied, so the gap is measured from
                // the top of the partly filled orbitals to the lowest empty one.
                if (o >= 1.0e-6) {
                    if (!hset || e[k] > homo) homo = e[k];
                    hset = true;
                } else {
                    if (!lset || e[k] < lumo) lumo = e[k];
                    lset = true;
                }
                if (fractional(o)) ent -= d * entropy_term(s.uhf ? o : o / 2.0);
            }
            off += s.nmos[i];
        }
    }
    if (!s.uhf) ent *= 2.0;
    gap = lumo - homo;
    mts = -boltzmann_hartree_ts * temp * ent;
    if (!found) return;
    std::string p = "         -------------------- FON Calculation ---------------------\n";
    p += fstr("(a,f15.5)", "                                 Fermi level F = ", mu);
    p += fstr("(a,f15.5)", "                   Total number of electrons N = ", nelec);
    p += fstr("(a,f15.5)", "           Occupation numbers calculated for T = ", temp);
    p += fstr("(a,e15.5)", "                         Current HOMO-LUMO gap = ", gap);
    p += "         " + std::string(58, '-') + "\n";
    out << p;
}

// An orbital occupied in either spin gets the shift, since both share one array. With nspin 1 the
// second test reads the same element again, so no beta values are needed.
void fonshft(std::int64_t nmo, std::int64_t nspin, double value, const double* occ, double* shift) {
    for (std::int64_t i = 0; i < nmo; ++i)
        shift[i] = (occ[i] > 1.0e-6 || occ[(nspin - 1) * nmo + i] > 1.0e-6) ? value : 0.0;
}

void fon_update(fon& r, double de, double e1, double e2, double* ea, const double* eb, bool uhf,
                double threshold, fon_counts& c, double* occ, std::int64_t nocset, scforbitalshift& shifts,
                const std::vector<std::int64_t>& nmos, const std::vector<std::int64_t>& deg,
                const std::vector<std::string>& labels, std::string_view control, const mpiparam& mpinodes,
                std::ostream& out) {
    if (mpinodes.parallel && !mpinodes.master) return;
    fon_system s;
    s.uhf = uhf;
    s.nmos = nmos;
    s.deg = deg;
    for (auto n : nmos)
        s.nmo += n;
    // final comes from an earlier call, so smearing cannot end before occupations were made at the
    // end temperature. With stop = 1e-3, de may be up to 1e-3 and e1 - e2 up to 0.1 in size; occ
    // then stays as last computed.
    if (std::abs(de) <= r.stop && std::abs(e1 - e2) <= 100.0 * r.stop && r.final) {
        r.on = false;
    } else {
        fonocc(s, nocset, r.nelec, r.temp, ea, eb, r.fixnue, r.nue, c, r.gap, occ, r.mts, r.noerf, out);
        // fonshft writes nmo elements, hence the size test.
        if (shifts.kind == 1 && std::int64_t(shifts.shift.size()) >= s.nmo)
            fonshft(s.nmo, uhf ? 2 : 1, shifts.closed, occ, shifts.shift.data());
        occout(control, occ, threshold, nmos, labels, s.nmo, uhf, out);
        // final is judged by the temperature just used, before it is lowered. Going from 1000 to
        // 300 with factor 0.5 and a small gap, the calls use 1000, 500 and 300 (250 is raised to
        // tmend), and the third sets final.
        r.final = r.temp <= r.tmend;
        if (r.gap < r.hlcrt) r.temp = std::max(r.temp * r.tmfac, r.tmend);
    }
}

} // namespace qx
