/*
 * Evaluates kinetic energy densities and their derivatives at one grid point, and reads from the
 * control file which functional is wanted. The gradient forms share one path: gga_kinetic forms
 * the reduced gradient s, calls an enhancement function for F and dF/ds, and applies the chain
 * rule. Closed-shell entry points, ending in _r, take the density n of one spin and double it
 * inside; the gradient versions ending in _u run the same kernel once per spin through
 * per_channel. kin_read is independent of the kernels and leaves its choice in ifun and iatom, the
 * same on all processes.
 */
#include "dftlib/kinetic.hpp"
#include "pdummylib/smpi.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <cmath>
#include <ostream>
#include <utility>

namespace qx {

namespace {

using i64 = std::int64_t;

// Thomas-Fermi constant C_F = (3/10)(3 pi^2)^(2/3), 2^(2/3) and (5/3) C_F, as the embedding code
// has always carried them.
constexpr double tf_cf = 2.87123400019;
constexpr double two_two_thirds = 1.58740105197;
constexpr double tf_cv = 4.785390000316666;

// The gradient kernels' constants, from pi rounded to single precision: k = 2 (3 pi^2)^(1/3),
// C_F and C_V = (5/3) C_F. The gradient expansion carries k with one more digit.
constexpr double gga_k = 6.187335567345801;
constexpr double gga02_k = 6.1873355673458015;
constexpr double gga_cf = 2.8712341067206784;
constexpr double gga_cv = 9.570780355735595 * 0.5;

// An enhancement function must return both values consistently, since gga_kinetic builds the
// derivatives from fp without checking it against f.
struct enhancement {
    double f, fp; // F(s) and dF/ds
};

// e = C_F rho^(5/3) F(s) of rho = 2n with s = |grad rho| / (k rho^(4/3)), and its derivatives with
// respect to rho and the components of grad rho.
template <class Factor>
void gga_kinetic(double k, Factor factor, double n, double dx, double dy, double dz, double sigma,
                 double& vrho, double& vx, double& vy, double& vz, double& e) {
    // n, its gradient and sigma belong to one spin, so rho = 2n and |grad rho| = 2 sqrt(sigma),
    // the root of 4 sigma. n must be above zero, because powers of rho divide here and in vrho.
    const double rho = 2.0 * n;
    const double b = std::sqrt(4.0 * sigma);
    const double s = b / (k * std::pow(rho, 4.0 / 3.0));
    const enhancement f = factor(s);
    const double r53 = std::pow(rho, 5.0 / 3.0);
    e = gga_cf * r53 * f.f;
    const double m = gga_cf * r53 * f.fp;
    // The first term differentiates rho^(5/3), the second follows s, whose derivative is -4 b / (3
    // k rho^(7/3)). A change to the definition of s has to be carried into this factor and into g.
    vrho = gga_cv * std::pow(rho, 2.0 / 3.0) * f.f - 4.0 * b / (3.0 * k * std::pow(rho, 7.0 / 3.0)) * m;
    // s m / b^2 stays finite as b -> 0 (F' vanishes with s); without a gradient there is no derivative
    const double g = b > 0.0 ? 2.0 * s / (b * b) * m : 0.0;
    // g already contains the 2 that turns dx, dy and dz of one spin into the gradient of rho, so
    // the plain components are multiplied here.
    vx = g * dx;
    vy = g * dy;
    vz = g * dz;
}

// The logarithm is asinh(76.32 s), and a * s * as stands in both numerator and denominator, so its
// derivative is shared as common. Several literals are products of others and must change with
// them: 7.16698224 = 0.093907 * 76.32, 5824.7424 = 76.32^2, 16.1923 = 200 * 0.0809615, 2.31068e-4
// = 4 * 5.7767e-5. At s = 0 this gives F = 1 and F' = 0.
enhancement lc94(double s) {
    const double a = 0.093907;
    const double as = std::log(76.32 * s + std::sqrt(76.32 * 76.32 * s * s + 1.0));
    const double ex = std::exp(-100.0 * s * s);
    const double num = 1.0 + a * s * as + (0.26608 - 0.0809615 * ex) * s * s;
    const double den = 1.0 + a * s * as + 5.7767e-5 * s * s * s * s;
    const double common = a * as + 7.16698224 * s / std::sqrt(1.0 + 5824.7424 * s * s);
    const double dnum = common + 2.0 * s * (0.26608 - 0.0809615 * ex) + 16.1923 * s * s * s * ex;
    const double dden = common + 2.31068e-4 * s * s * s;
    return {num / den, (dnum * den - num * dden) / (den * den)};
}

// F = 1 + (5/27) s^2 and F' = (10/27) s. For s = 0.6 that is F = 1.0667 and F' = 0.2222; F grows
// without bound as s does.
enhancement gga02(double s) {
    return {1.0 + 0.18518518518518517 * s * s, 0.37037037037037035 * s};
}

// kappa limits F to below 1 + kappa. mu0 is the coefficient of s^2 at small s and mu1 the one
// approached at large s; lambda sets how fast the change happens, and 0 keeps mu0 throughout.
struct pbe_form {
    double kappa, mu0, mu1, lambda;
};

// Only selectors 2 and 3 let mu vary with s. An unlisted selector is not refused: its zero kappa
// makes kepbe return F = 1, which leaves the gradient-free energy.
pbe_form kepbe_parameters(i64 selector) {
    constexpr double mu_ge = 0.18518518518518517, mu_apbe = 0.23888888888888887, l = 1.6666666666666667;
    switch (selector) {
    case 0:
        return {0.804, mu_apbe, mu_apbe, 0.0};
    case 1:
        return {1.245, mu_apbe, mu_apbe, 0.0};
    case 2:
        return {0.804, mu_ge, mu_apbe, l};
    case 3:
        return {1.245, mu_ge, mu_apbe, l};
    case 4:
        return {0.804, mu_ge, mu_ge, 0.0};
    case 5:
        return {1.245, mu_ge, mu_ge, 0.0};
    case 6:
        return {0.8438, 0.2319, 0.2319, 0.0};
    default:
        return {0.0, 0.0, 0.0, 0.0};
    }
}

// F = 1 + kappa - kappa / (1 + mu(s) s^2 / kappa), mu(s) = mu0 + lambda (mu1 - mu0) s^2 / (1 + lambda s^2).
enhancement kepbe(const pbe_form& p, double s) {
    // Has to come first, since kappa is a divisor below.
    if (p.kappa == 0.0) return {1.0, 0.0};
    const double s2 = s * s;
    const double q = 1.0 + p.lambda * s2;
    // With selector 2 and s = 1 this is 0.185185 + 1.666667 * 0.053704 / 2.666667 = 0.21875,
    // between mu0 and mu1.
    const double mu = p.mu0 + p.lambda * (p.mu1 - p.mu0) * s2 / q;
    const double dmu = 2.0 * p.lambda * (p.mu1 - p.mu0) * s / (q * q);
    const double x = mu * s2;
    const double dx = dmu * s2 + 2.0 * mu * s;
    const double t = 1.0 + x / p.kappa;
    // kappa cancels in the derivative: d(-kappa / t)/ds = kappa * (dx / kappa) / t^2.
    return {1.0 + p.kappa - p.kappa / t, dx / (t * t)};
}

// The spin-polarised forms: the closed-shell kernel once per channel, e the mean of the two.
template <class Kernel>
void per_channel(Kernel kernel, double ra, double rb, double dxa, double dya, double dza, double saa,
                 double dxb, double dyb, double dzb, double sbb, double& vra, double& vxa, double& vya,
                 double& vza, double& vrb, double& vxb, double& vyb, double& vzb, double& e) {
    double ea = 0.0, eb = 0.0;
    // The derivatives go out without a factor 0.5: the energy takes half of the kernel at density
    // 2 ra, and differentiating by ra brings back the 2.
    kernel(ra, dxa, dya, dza, saa, vra, vxa, vya, vza, ea);
    kernel(rb, dxb, dyb, dzb, sbb, vrb, vxb, vyb, vzb, eb);
    e = 0.5 * (ea + eb);
}

// The control file is let go before the stop, so that a caller that survives the stop can open it again.
[[noreturn]] void bad_kinetic(i64& unit) {
    file_utils::releaseunit(unit);
    quit("Bad definition of kinetic functional in <kin_read>");
}

} // namespace

// This is C_F rho^(5/3) and its derivative by rho for rho = 2n, with the powers of 2 taken out:
// (2n)^(5/3) = 2 * 2^(2/3) * n^(5/3). Both results are 0 at n = 0.
void thomas_fermi_r(double n, double& v, double& e) {
    v = tf_cv * two_two_thirds * std::pow(n, 2.0 / 3.0);
    e = 2.0 * tf_cf * two_two_thirds * std::pow(n, 5.0 / 3.0);
}

// Each potential depends on its own spin density only. For ra = rb = n the energy and both
// potentials equal those of thomas_fermi_r.
void thomas_fermi_u(double ra, double rb, double& va, double& vb, double& e) {
    va = tf_cv * two_two_thirds * std::pow(ra, 2.0 / 3.0);
    vb = tf_cv * two_two_thirds * std::pow(rb, 2.0 / 3.0);
    e = two_two_thirds * tf_cf * (std::pow(ra, 5.0 / 3.0) + std::pow(rb, 5.0 / 3.0));
}

void ggalc94_r(double n, double dx, double dy, double dz, double sigma, double& vrho, double& vx, double& vy,
               double& vz, double& e) {
    gga_kinetic(gga_k, lc94, n, dx, dy, dz, sigma, vrho, vx, vy, vz, e);
}

// Passes its own gga02_k, which differs from gga_k in the last digit; swapping them can shift
// results in the final places.
void gga02_r(double n, double dx, double dy, double dz, double sigma, double& vrho, double& vx, double& vy,
             double& vz, double& e) {
    gga_kinetic(gga02_k, gga02, n, dx, dy, dz, sigma, vrho, vx, vy, vz, e);
}

// The parameters are looked up on each call, that is for each point and, in the spin-polarised
// form, for each spin.
void kepbe_r(i64 selector, double n, double dx, double dy, double dz, double sigma, double& vrho, double& vx,
             double& vy, double& vz, double& e) {
    const pbe_form p = kepbe_parameters(selector);
    gga_kinetic(
        gga_k, [&p](double s) { return kepbe(p, s); }, n, dx, dy, dz, sigma, vrho, vx, vy, vz, e);
}

void ggalc94_u(double ra, double rb, double dxa, double dya, double dza, double saa, double dxb, double dyb,
               double dzb, double sbb, double& vra, double& vxa, double& vya, double& vza, double& vrb,
               double& vxb, double& vyb, double& vzb, double& e) {
    per_channel(ggalc94_r, ra, rb, dxa, dya, dza, saa, dxb, dyb, dzb, sbb, vra, vxa, vya, vza, vrb, vxb, vyb,
                vzb, e);
}

void gga02_u(double ra, double rb, double dxa, double dya, double dza, double saa, double dxb, double dyb,
             double dzb, double sbb, double& vra, double& vxa, double& vya, double& vza, double& vrb,
             double& vxb, double& vyb, double& vzb, double& e) {
    per_channel(gga02_r, ra, rb, dxa, dya, dza, saa, dxb, dyb, dzb, sbb, vra, vxa, vya, vza, vrb, vxb, vyb,
                vzb, e);
}

void kepbe_u(i64 selector, double ra, double rb, double dxa, double dya, double dza, double saa, double dxb,
             double dyb, double dzb, double sbb, double& vra, double& vxa, double& vya, double& vza,
             double& vrb, double& vxb, double& vyb, double& vzb, double& e) {
    // Binds the selector, so that kepbe_r fits the argument list per_channel calls its kernel
    // with.
    auto kernel = [selector](double n, double dx, double dy, double dz, double sigma, double& vrho,
                             double& vx, double& vy, double& vz,
                             double& ek) { kepbe_r(selector, n, dx, dy, dz, sigma, vrho, vx, vy, vz, ek); };
    per_channel(kernel, ra, rb, dxa, dya, dza, saa, dxb, dyb, dzb, sbb, vra, vxa, vya, vza, vrb, vxb, vyb,
                vzb, e);
}

void kin_read(const std::string& control, const mpiparam& mpinodes, i64& ifun, i64& iatom,
              std::ostream& out) {
    // Set on every process before any reading, so a file without a $kin line leaves these values.
    ifun = kin_none;
    iatom = 0;
    // One process reads; in a run with several the others go straight to the broadcast.
    if (mpinodes.master || !mpinodes.parallel || mpinodes.nprocs == 1) {
        file_utils::open_options opt;
        opt.form = "formatted";
        i64 unit = file_utils::open_seq(control, opt);
        const std::string place = "$kin in " + std::string(trim_right(control));
        std::string line;
        bool have = fio::read_line(unit, line, 80) == 0;
        while (have && line.substr(0, 4) != "$end") {
            if (line.substr(0, 5) != "$kin ") {
                have = fio::read_line(unit, line, 80) == 0;
                continue;
            }
            // The default for a $kin group that names no functional. A later $kin group starts
            // again from here and overrides an earlier one.
            ifun = kin_revapbek;
            // the first atom, read list-directed from column 5 on; a $kin line without one is refused (the
            // number is only printed, so any whole number is taken)
            if (lread(line.substr(4), fref(iatom, number_domain::integer(), "first atom", place)) != iostat_ok)
                bad_kinetic(unit);
            // Stops at the next line starting with $ and leaves it in line, so the outer loop
            // still sees it and can recognise $end or another $kin.
            while ((have = fio::read_line(unit, line, 80) == 0) && line[0] != '$') {
                // Lines starting with # and lines without "fun" anywhere are passed over silently;
                // a line that does contain "fun" must have an equals sign and a known name.
                if (line[0] == '#' || line.find("fun") == std::string::npos) continue;
                const auto eq = line.rfind('=');
                if (eq == std::string::npos) bad_kinetic(unit);
                const std::string_view rest = trim_right(std::string_view(line).substr(eq + 1));
                // A line such as "functional = lc94" yields "lc94"; the match is exact and in
                // lower case. When nothing follows the equals sign, min turns the failed search
                // into the end of rest, so substr gives an empty name, which is refused below.
                const std::string_view name = rest.substr(std::min(rest.find_first_not_of(' '), rest.size()));
                if (name == "t-f" || name == "thomas-fermi") {
                    ifun = kin_thomas_fermi;
                } else if (name == "lc94") {
                    ifun = kin_lc94;
                } else if (name == "revapbek") {
                    ifun = kin_revapbek;
                } else {
                    bad_kinetic(unit);
                }
            }
        }
        file_utils::releaseunit(unit);
    }
    // All processes must get here, and before the return below: without the broadcast those that
    // did not read would keep kin_none.
    if (mpinodes.parallel && mpinodes.nprocs > 1) {
        smpi::smpi_bcast_0d_integer(ifun, 1, mpinodes);
        smpi::smpi_bcast_0d_integer(iatom, 1, mpinodes);
    }
    if (ifun < 1) return;
    out << " $kin keyword detected\n" << fstr("(a,i3)", " First atom: ", iatom);
    if (ifun == kin_thomas_fermi) out << " Functional: Thomas-Fermi\n";
    if (ifun == kin_lc94) out << " Functional: LC94\n";
    if (ifun == kin_revapbek) {
        out << " Functional: revAPBEK\n"
            << " L. A. Constantin, E. Fabiano, S. Laricchia, F. Della Sala,\n"
            << " Phys. Rev. Lett. 106 (2011) 186406\n";
    }
    out << "\n";
}

} // namespace qx
