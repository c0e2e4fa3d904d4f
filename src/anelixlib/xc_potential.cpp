/*
 * Evaluates the exchange-correlation potential on batches of points, two numbers per point: the
 * density term in row 1 and the term from the gradient dependence in row 2. setup_xcpot comes
 * first, since it fills the functional's parameters and, for the localized Hartree-Fock potential,
 * the state that path needs. get_xcpot then chooses by functional between LHF, a file of Gaussian
 * terms, the local dispatcher and a finite-difference stencil for gradient-corrected functionals.
 * The last two share the density evaluation and the input scaling; numgrad enters the stencil
 * directly for a single point.
 */
#include "anelixlib/xc_potential.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <ostream>

#include "anelixlib/gauss_potential.hpp"
#include "symlib/held_unit.hpp"
#include "anelixlib/pointval_eval.hpp"
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/xc_dispatch.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// the stencil step and the coefficients of the fourth-order central difference
constexpr double step = 1.0e-6;
// With h the step, the derivative is (8(f(h) - f(-h)) - (f(2h) - f(-2h))) / 12h. For f(x) = x this
// gives (16h - 4h) / 12h = 1.
constexpr double c_near = 8.0 / (12.0 * step);
constexpr double c_far = 1.0 / (12.0 * step);

// The alpha and beta potentials are formed from the total and the spin density.
void require_spin_sets(const xc_batch_input& in, i64 spin_case) {
    if (spin_case != 0 && in.nspin != 2) {
        quit("$pointval xc: the alpha and beta potentials need two density matrices");
    }
}

[[noreturn]] void lhf_unavailable() {
    quit(
        "$pointval xc: the localized Hartree-Fock potential (functional lhf) is not available in this build");
}

// Densities of the nspin matrices on the points of fp: column m (npts values each) from matrix m, with the
// half gradient g (3 x npts per matrix) and, for matrix 1, the second derivatives.
struct densities_on_points {
    std::vector<double> rho, g, second;
};
// Matrix m starts at m * ld in dens, and only its packed triangle is passed on. Results are
// appended in matrix order, so point i of matrix m sits at m * npts + i in rho and its half
// gradient at 3 * (m * npts + i) in g. Gradients need function order 1, second derivatives order
// 2.
densities_on_points densities(const xc_batch_input& in, const functions_on_points& fp) {
    densities_on_points r;
    const i64 ntri = in.view->ncart * (in.view->ncart + 1) / 2;
    density_on_points d;
    for (i64 m = 0; m < in.nspin; ++m) {
        evaluate_density(in.dens.subspan(std::size_t(m * in.ld), std::size_t(ntri)), fp, d);
        r.rho.insert(r.rho.end(), d.rho.begin(), d.rho.end());
        if (fp.order >= 1) {
            for (double x : d.grad) {
                r.g.push_back(0.5 * x);
            }
        }
        if (m == 0 && fp.order >= 2) {
            r.second = d.second;
        }
    }
    return r;
}

// The local path: one dispatcher call for the batch, row 1 the potential.
void local_potential(const xc_functional& f, const xc_batch_input& in, std::span<const double> points,
                     i64 spin_case, std::span<double> result) {
    const i64 n = i64(points.size() / 3);
    functions_on_points fp;
    evaluate_functions(*in.view, points, 0, fp);
    densities_on_points d = densities(in, fp);
    const dftpar& p = f.par;
    std::vector<double> w(std::size_t(n), 1.0), tmp(std::size_t(n * (spin_case == 0 ? 1 : 2)), 0.0);
    double exc = 0, rhov = 0, elec = 0, spin = 0, exsum = 0, ecsum = 0;
    if (spin_case == 0) {
        const double s = in.idens == 1 ? 0.25 : 1.0;
        // The factor 0.5 / s is 2 for idens 1 and 0.5 otherwise, the same as 1 / t in the two-spin
        // branch below. Only the n values of the first matrix are scaled and handed over.
        for (i64 i = 0; i < n; ++i) {
            d.rho[std::size_t(i)] *= 0.5 / s;
        }
        lda_r1(p, p.nfun, in.idens, d.rho.data(), w.data(), tmp.data(), exc, rhov, elec, n, exsum, ecsum,
               p.hybc, p.hybx, p.hybhfx);
        for (i64 i = 0; i < n; ++i) {
            result[std::size_t(2 * i)] = 2.0 * tmp[std::size_t(i)];
        }
        return;
    }
    const double t = in.idens == 1 ? 0.5 : 2.0;
    for (double& x : d.rho) {
        x /= t;
    }
    lda_u1(p, p.nfun, in.idens, d.rho.data(), w.data(), tmp.data(), exc, rhov, elec, spin, n, exsum, ecsum,
           p.hybc, p.hybx, p.hybhfx);
    // tmp holds two slices of n values; their sum gives the alpha potential, their difference the
    // beta one. Row 2 is not written here and keeps the zeros set by get_xcpot.
    for (i64 i = 0; i < n; ++i) {
        const double a = tmp[std::size_t(i)], b = tmp[std::size_t(n + i)];
        if (spin_case == 1) {
            result[std::size_t(2 * i)] = 2.0 * (a + b);
        } else if (spin_case == 2) {
            result[std::size_t(2 * i)] = 2.0 * (a - b);
        }
    }
}

// Where the debug lines of the stencil step go (print level 1 or more).
struct debug_sink {
    i64 print_level = 0;
    i64 spin_case = 0;
    // Opens the file in append mode for each line, so the output of successive points gathers in
    // numgrad.9000, 9001 or 9002, by spin case. A default-made sink has print level 0 and writes
    // nothing.
    void line(const char* text, i64 axis, std::initializer_list<double> v) const {
        if (print_level < 1) {
            return;
        }
        std::ofstream os("numgrad." + std::to_string(9000 + spin_case), std::ios::app);
        os << fstr("(a,i3,a,3d20.10)", text, axis, " NUM-ANAL", std::vector<double>(v));
        if (!os) {
            quit("Cannot write the debug file numgrad." + std::to_string(9000 + spin_case));
        }
    }
};

// The gradient-corrected step for one point: per axis the five stencil points, their densities, the
// derivative check and one dispatcher call; returns the density term and the divergence term.
std::array<double, 2> gradient_point(const xc_functional& f, const xc_batch_input& in, const double c[3],
                                     i64 spin_case, double weight, const debug_sink& dbg, std::ostream& out) {
    const dftpar& p = f.par;
    const bool open = spin_case != 0;
    const i64 nsl = open ? 2 : 1;
    const double offs[5] = {0.0, step, -step, 2.0 * step, -2.0 * step};
    std::array<double, 15> pts{};
    std::array<double, 5> w{};
    w.fill(weight);
    std::vector<double> din(std::size_t(20 * nsl)), dout(std::size_t(20 * nsl));
    double local = 0, div = 0;
    functions_on_points fp;
    for (i64 j = 0; j < 3; ++j) {
        // The point order 0, +h, -h, +2h, -2h is relied on below: the derivative check takes
        // entries 1 and 2 as its pair, and the divergence takes the pairs 1, 2 and 3, 4. Entry 0
        // is the centre, the same for all three axes.
        for (i64 k = 0; k < 5; ++k) {
            for (i64 x = 0; x < 3; ++x) {
                pts[std::size_t(3 * k + x)] = c[x] + (x == j ? offs[k] : 0.0);
            }
        }
        evaluate_functions(*in.view, pts, 2, fp);
        const densities_on_points d = densities(in, fp);
        // The check looks at the first matrix alone, so running it for spin case 2 would only
        // repeat the figures of spin case 1 at the same point.
        if (spin_case != 2) {
            double rho[5], g[5];
            for (std::size_t k = 0; k < 5; ++k) {
                rho[k] = d.rho[k];
                g[k] = d.g[3 * k + std::size_t(j)];
            }
            const derivative_check chk = check_density_derivatives(rho, g, d.second[std::size_t(j)], out);
            dbg.line("GRAD d ", j + 1, {chk.d1, chk.n1, chk.a1});
            dbg.line("SECO d ", j + 1, {chk.d2, chk.a2});
        }
        // the dispatchers scale their inputs by the mode's factors: divide them out first
        const double a = in.idens == 1 ? 0.25 : 1.0, b = in.idens == 1 ? 0.5 : 2.0;
        const double cc = in.idens == 1 ? 0.5 : 2.0, dd = in.idens == 1 ? 1.0 : 4.0;
        for (i64 s = 0; s < nsl; ++s) {
            for (i64 k = 0; k < 5; ++k) {
                // A column is the density and three gradient components, 4 numbers for each of 5
                // points, hence 20 per spin slice. As g is the half gradient, both branches scale
                // alike: for idens 1 density and half gradient are doubled (0.5 / 0.25 and 1 /
                // 0.5, or 1 / 0.5 and 2 / 1), otherwise both are halved.
                double* col = din.data() + 20 * s + 4 * k;
                const double rho = d.rho[std::size_t(5 * s + k)];
                const double* g = d.g.data() + 15 * s + 3 * k;
                col[0] = open ? rho / cc : 0.5 * rho / a;
                for (i64 x = 0; x < 3; ++x) {
                    col[1 + x] = open ? 2.0 * g[x] / dd : g[x] / b;
                }
            }
        }
        double exc = 0, gradv = 0, elec = 0, spin = 0, exsum = 0, ecsum = 0;
        const double zero = 0.0;
        const i64 five = 5, gw = 0;
        if (open) {
            gga_u1({&p, p.nfun, in.idens, five, din.data(), w.data(), zero, zero, p.hybc, p.hybx, p.hybnlc,
                    p.hybnlx, p.hybhfx, gw},
                   {dout.data(), &exc, &gradv, &elec, &spin, &exsum, &ecsum});
        } else {
            gga_r1(p, p.nfun, in.idens, zero, zero, din.data(), w.data(), dout.data(), exc, gradv, elec, five,
                   exsum, ecsum, p.hybc, p.hybx, p.hybnlc, p.hybnlx, p.hybhfx, gw);
        }
        // one value per component and stencil point: alpha takes the sum, beta the difference of the slices
        const auto O = [&](i64 comp, i64 k) {
            const double s1 = dout[std::size_t(4 * k + comp)];
            if (!open) {
                return s1;
            }
            const double s2 = dout[std::size_t(20 + 4 * k + comp)];
            return spin_case == 1 ? s1 + s2 : s1 - s2;
        };
        // The centre is evaluated again for each axis, but its density term is taken only once, on
        // the first.
        if (j == 0) {
            local = 2.0 * O(0, 0);
            div = 0.0;
        }
        // Output component j + 1 is differentiated along its own axis j, so the three passes add
        // up to minus the divergence.
        div -= c_near * (O(j + 1, 1) - O(j + 1, 2)) - c_far * (O(j + 1, 3) - O(j + 1, 4));
    }
    return {local, div};
}

// Sums the Gaussian terms of the file for this spin case into row 1 of result. It adds to what is
// there, so the caller must have zeroed the rows; a file with zero terms leaves them as they are.
void oep_potential(const xc_batch_input& in, std::span<const double> points, i64 spin_case,
                   std::span<double> result, std::ostream& out) {
    const std::string name = spin_case == 1 ? "oepcVxa.dat" : (spin_case == 2 ? "oepcVxb.dat" : "oepcVx.dat");
    const i64 npts = i64(points.size() / 3);
    held_unit held{file_utils::getunit(name)};
    const i64 unit = held.get();
    fio::open_spec spec;
    spec.file = name;
    spec.status = fio::file_status::old_file;
    spec.read_only = true;
    if (fio::open(unit, spec) != 0) {
        quit("$pointval xc: cannot open the expansion file " + name);
    }
    const auto unreadable = [&](const std::string& what) {
        quit("$pointval xc: " + what + " in the expansion file " + name);
    };
    // the terms the LHF step wrote: a number that is no finite one, or a Gaussian that does not decay,
    // stops the run where it stands
    const std::string place = "the expansion file " + name;
    const number_domain any = number_domain::integer(), finite = number_domain::finite();
    i64 n = 0;
    if (fio::read_list(unit, fref(n, number_domain::count(0), "number of terms", place)) != 0) {
        unreadable("no readable number of terms");
    }
    out << lstr(n);
    std::vector<double> tmp(static_cast<std::size_t>(npts));
    for (i64 k = 1; k <= n; ++k) {
        std::fill(tmp.begin(), tmp.end(), 0.0);
        i64 num = 0, atom = 0, idx = 0, l = 0, m = 0, nn = 0;
        double coef = 0, expo = 0, fac = 0;
        // the atom and the component are judged below, with the term
        if (fio::read_list(unit, fref(num, any, "term", place), fref(coef, finite, "coefficient", place),
                           fref(atom, any, "atom", place), fref(idx, any, "component", place),
                           fref(expo, number_domain::positive(), "exponent", place),
                           fref(fac, finite, "factor", place)) != 0) {
            unreadable("term " + std::to_string(k) + " missing or unreadable");
        }
        // fill_lmn supplies the three powers l, m and nn for the component number. Atoms count
        // from 1, and the range test has to come before the pointer to the atom's coordinates is
        // formed.
        if (!fill_lmn(idx, l, m, nn) || atom < 1 || atom > in.mol->natoms) {
            unreadable("term " + std::to_string(k) + " with an atom or component index out of range");
        }
        const double* A = in.mol->xyz.data() + 3 * (atom - 1);
        out << fstr("(5i5,6f15.5)", num, idx, l, m, nn, coef, expo, fac, A[0], A[1], A[2]);
        gausspot_f(A, expo, l, m, nn, npts, points, tmp);
        for (i64 i = 0; i < npts; ++i) {
            result[std::size_t(2 * i)] += coef * fac * tmp[std::size_t(i)];
        }
    }
}

} // namespace

// Walks occ once, straight through, by spin set, irrep and orbital, so it needs nspin times the
// sum of nmopi entries. The count of irrep i in spin set s sits at i + nirrep * s. With nmopi {3,
// 2} and occ {2, 2, 0, 2, 0} for one spin set the result is {2, 1}.
std::vector<i64> count_occupied(std::span<const double> occ, std::span<const i64> nmopi, i64 nspin) {
    const i64 nirrep = i64(nmopi.size());
    std::vector<i64> nocc(std::size_t(nirrep * nspin), 0);
    std::size_t at = 0;
    for (i64 s = 0; s < nspin; ++s) {
        for (i64 i = 0; i < nirrep; ++i) {
            for (i64 k = 0; k < nmopi[std::size_t(i)]; ++k) {
                if (occ[at++] > 1.0e-6) {
                    ++nocc[std::size_t(i + nirrep * s)];
                }
            }
        }
    }
    return nocc;
}

// Starts from functional number 0 and cleared family flags, so the tests after the scan can tell
// that no functional line was found. The scan needs a "$end " line, and a group name counts only
// from the first column. Functional number 50 also needs the caller's LHF state and a second pass
// over the file.
void setup_xcpot(i64 unit, const std::string& control, xc_functional& f, std::ostream& out,
                 const xc_lhf_setup* lhf) {
    dftpar& p = f.par;
    p.nfun = 0;
    p.islda = p.isgga = p.ishyb = p.ismgga = p.islochyb = false;
    fio::open_spec spec;
    spec.file = control;
    spec.status = fio::file_status::old_file;
    spec.position = fio::file_position::rewind;
    spec.read_only = true;
    if (fio::open(unit, spec) != 0) {
        quit("$pointval xc: cannot open the control file " + control);
    }
    std::string line;
    const auto next = [&] {
        const int st = fio::read_line(unit, line, 80);
        if (st != 0) {
            fio::close(unit);
            quit(st == iostat_end ? "$pointval xc: the control file " + control + " ends before its $end line"
                                  : "$pointval xc: cannot read the control file " + control);
        }
    };
    next();
    while (line.compare(0, 5, "$end ") != 0) {
        if (line.compare(0, 5, "$dft ") != 0) {
            next();
            continue;
        }
        next();
        // Stops at the next line starting with $ without reading past it, so the outer loop can
        // still recognise "$end " or a further $dft group there.
        while (line[0] != '$') {
            const std::size_t at = line.find("functional");
            if (at != std::string::npos && line.find('#') == std::string::npos) {
                // The name begins after the ten letters of "functional": "functional  b-p" becomes
                // "b-p", padded with blanks to 25 characters. A line with nothing after the word
                // gives 25 blanks.
                std::string name = line.substr(at + 10);
                name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size()
                                                                               : name.find_first_not_of(' '));
                name.resize(25, ' ');
                funnam(name, p, true, out);
            }
            next();
        }
    }
    fio::close(unit);
    if (p.nfun == 0) {
        out << lstr(
            "WARNING: no functional line in $dft: the exchange-correlation potential is plotted as zero");
    }
    // Neither the local nor the gradient-corrected path forms these potentials (their rows stay zero);
    // the plot is still written, and the user is told why it is flat.
    if (p.islochyb && !p.islda && !p.isgga) {
        out << lstr("WARNING: the potential of a local hybrid functional is not formed: the "
                    "exchange-correlation potential is plotted as zero");
    } else if (p.ismgga && !p.islda && !p.isgga) {
        out << lstr("WARNING: the potential of a meta-GGA functional is not formed: the "
                    "exchange-correlation potential is plotted as zero");
    }
    if (p.nfun != 50) {
        return;
    }
    if (lhf == nullptr || lhf->state == nullptr) {
        lhf_unavailable();
    }
    xc_lhf& st = *lhf->state;
    lhf_orbitals orb = lhf->orb;
    // The counts are stored in the caller's state and in the local copy orb, which leaves the
    // caller's orbital description unchanged. They must be in place before setup_lhf, which passes
    // orb.nocc to the option reader.
    st.nocc = count_occupied(orb.occ, orb.nmopi, orb.nspin);
    orb.nocc = st.nocc;
    if (fio::open(unit, spec) != 0) {
        quit("$pointval xc: cannot open the control file " + control);
    }
    setup_lhf(unit, orb, lhf->atoms, st, f, out);
    fio::close(unit);
}

// Compares the analytic derivatives at the centre with central differences over entries 1 and 2;
// entries 3 and 4 are not used. g is the half gradient, hence the factors of 2. A warning needs
// both a relative error above 1e-4 and an absolute one above 1e-6: with a1 = 0.001 and d1 = 5e-7
// the ratio is 5e-4, yet nothing is printed. For a zero analytic value the absolute limit decides.
derivative_check check_density_derivatives(const double rho[5], const double g[5], double hess,
                                           std::ostream& out) {
    derivative_check c{};
    c.a1 = 2.0 * g[0];
    c.n1 = (rho[1] - rho[2]) / (2.0 * step);
    c.d1 = c.n1 - c.a1;
    if (std::abs(c.d1 / c.a1) > 1.0e-4 && std::abs(c.d1) > 1.0e-6) {
        out << lstr("Warning: Inaccurate Numerical Density Gradient", c.d1, c.a1);
    }
    c.n2 = 2.0 * (g[1] - g[2]) / (2.0 * step);
    c.a2 = hess;
    c.d2 = c.n2 - c.a2;
    if (std::abs(c.d2 / c.a2) > 1.0e-4 && std::abs(c.d2) > 1.0e-6) {
        out << lstr("Warning: Inaccurate Numerical Density Hessian ", c.d2, c.a2);
    }
    return c;
}

// Expects the control file open on unit. The options have to be read into s.lhf before lhfinit,
// which takes them from there to set up the first nspin entries of s.spins.
void setup_lhf(i64 unit, const lhf_orbitals& orb, const lhf_atoms& atoms, xc_lhf& s, xc_functional& f,
               std::ostream& out) {
    readlhf(unit, orb.labels, orb.nocc, orb.nspin, s.lhf, f.par, out);
    lhfinit(s.lhf, orb, atoms, std::span(s.spins.data(), std::size_t(orb.nspin)), 1, out);
}

// result needs 2 * npts entries and is cleared first, because the expansion-file path adds to it
// and other paths may leave a row unwritten. The heading is printed only for counter 1. Functional
// numbers 50 and 60 return before the family flags are looked at.
void get_xcpot(const xc_functional& f, const xc_batch_input& in, std::span<const double> points,
               i64 spin_case, std::span<double> result, i64 counter, std::ostream& out) {
    const i64 npts = i64(points.size() / 3);
    require_spin_sets(in, spin_case);
    if (counter == 1) {
        if (spin_case == 0) {
            out << lstr("Computing Exchange-Correlation Potential");
        } else if (spin_case == 1) {
            out << lstr("Computing Alpha Exchange-correlation Potential");
        } else if (spin_case == 2) {
            out << lstr("Computing Beta Exchange-correlation Potential");
        }
        out << "\n";
    }
    std::fill(result.begin(), result.begin() + 2 * npts, 0.0);
    const dftpar& p = f.par;
    if (p.nfun == 50) {
        if (in.lhf == nullptr) {
            lhf_unavailable();
        }
        const std::size_t s = spin_case == 2 ? 1 : 0;
        lhf_potential(in.lhf->lhf, in.lhf->spins[s], in.lhf->data[s], points, spin_case, result, counter,
                      out);
        return;
    }
    if (p.nfun == 60) {
        oep_potential(in, points, spin_case, result, out);
        return;
    }
    if (p.islda) {
        local_potential(f, in, points, spin_case, result);
    }
    // With both flags set, this overwrites row 1 of the local path, so it has to run second.
    // Points are taken one at a time, with weight 1.
    if (p.isgga && npts >= 1) {
        const debug_sink none;
        for (i64 i = 0; i < npts; ++i) {
            const auto r = gradient_point(f, in, points.data() + 3 * i, spin_case, 1.0, none, out);
            result[std::size_t(2 * i)] = r[0];
            result[std::size_t(2 * i + 1)] = r[1];
        }
    }
}

// Runs the stencil for one point with the caller's weight and, from print level 1, the debug
// lines. Neither the functional number nor the family flags are looked at, so choosing a
// functional that suits the stencil is up to the caller.
void numgrad(const xc_functional& f, const xc_batch_input& in, const double point[3], i64 spin_case, double w,
             double result[2], i64 print_level, std::ostream& out) {
    require_spin_sets(in, spin_case);
    const debug_sink dbg{print_level, spin_case};
    const auto r = gradient_point(f, in, point, spin_case, w, dbg, out);
    result[0] = r[0];
    result[1] = r[1];
}

} // namespace qx
