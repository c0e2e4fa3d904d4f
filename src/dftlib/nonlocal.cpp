/*
 * Sets up the VV10 nonlocal correlation at program start and supplies the pair kernel that grid
 * loops sum. Start-up turns the input switches into flags and picks b by functional number. In the
 * grid work, comegakappa first turns density records into omega0 and kappa per grid slot;
 * cdftnl_r0 (energy) or cdftnl_r1 (potential) then pairs one point with a batch by reading those
 * slots, so a slot must be filled before a pair loop reaches it. State lives in the caller's
 * arrays, and the running offsets k and off tie batch-local data to grid order.
 */
#include "dftlib/nonlocal.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <cmath>
#include <ostream>

namespace qx {

namespace {

using i64 = std::int64_t;

// The kernel's constants carry pi in the precision each formula was fitted with: omega0, kappa and the
// pair screening use pi (and 1e-15) rounded to single precision, the derivatives the full value; the two
// agree to about 1e-8.
constexpr double four_pi_single = 12.566370964050293;
constexpr double three_half_pi_single = 4.71238911151886;
constexpr double nine_pi_single = 28.27433466911316;
constexpr double pair_screen = 1.0000000036274937e-15;
constexpr double nl_c = 0.0093; // VV10 gradient constant

// Zero stands for "not set" and becomes 5.9. kappa, kappa_dn and nl_beta share this rule, so
// value, derivative and local term stay on the same b.
double b_or_default(double b) {
    return b == 0.0 ? 5.9 : b;
}

void line(std::ostream& out, std::string_view text) {
    out << ' ' << text << '\n';
}

void refuse_with_dispersion(std::ostream& out) {
    line(out, "ERROR: Dont use DFT-NL with DFT-D");
    line(out, "       Just either $disp/$disp3 or $nl/$scnl");
    quit("ERROR: do not use DFT-D in combination with DFT-NL");
}

} // namespace

// b is zeroed before the switch. Number 7 has no entry and ends in the default branch, like
// numbers outside 1 to 12.
void setnl(i64 nfun, double& b, std::ostream& out) {
    b = 0.0;
    switch (nfun) {
    case 1:
        b = 5.9;
        break;
    case 2:
        b = 4.0;
        break;
    case 3:
        b = 3.7;
        break;
    case 4:
        b = 5.9;
        break;
    case 5:
        b = 5.0;
        break;
    case 6:
        b = 6.4;
        break;
    case 8:
        b = 4.7;
        break;
    case 9:
        b = 4.8;
        break;
    case 10:
        b = 6.9;
        break;
    case 11:
        b = 5.5;
        break;
    case 12:
        b = 5.2;
        break;
    default:
        out << fstr("(a,i3,a)", "Invalid value of nfun (", nfun, ") in <setnl>!");
        quit(" abnormal termination");
    }
}

void usenl(dftpar& p, i64 runkind, const std::string& control, std::string_view group, const vcontrol& kw,
           const mpiparam& mpinodes, std::ostream& out) {
    p.donl = kw.donl.isread;
    p.doscnl = kw.doscnl.isread;
    p.atijnl = false;
    // With neither switch present nothing below applies, so DFT-D and higher symmetry remain
    // allowed.
    if (!p.donl && !p.doscnl) return;

    if (mpinodes.master) {
        file_utils::open_options opt;
        opt.form = "formatted";
        i64 unit = file_utils::open_seq(control, opt);
        // A start value of -1 lets the test below tell a keyword that was found (position 1 or
        // later) from one that was not.
        i64 pos = -1;
        std::string text(80, ' ');
        getstr(unit, 1, pos, text, "$atijnl");
        file_utils::releaseunit(unit);
        p.atijnl = pos >= 1;
    }
    if (p.atijnl) line(out, "using atom pair analysis");
    if (p.donl && !p.doscnl) line(out, "using non-scf NL method");
    if (!p.donl && p.doscnl) line(out, "using self-consistent NL method");

    // Padding to four characters keeps the two-character comparison valid for a shorter symbol.
    std::string sym(group.substr(0, 4));
    sym.resize(4, ' ');
    if (sym.substr(0, 2) != "c1") {
        out << " ERROR: Use DFT-NL in C1 symmetry only and not " << sym << '\n';
        quit("ERROR: DFT-NL only implemented in C1 symmetry");
    }
    if (kw.disp.isset) refuse_with_dispersion(out);
    if (kw.disp3.isread) refuse_with_dispersion(out);
    // The refusals above hold for every runkind; below 1 the call ends here and leaves p.nlb as it
    // was.
    if (runkind < 1) return;

    const std::string rule35(35, '-'), rule25(25, '-');
    line(out, rule35);
    line(out, rule25);
    line(out, "You are using the DFT-NL method please cite ");
    line(out, "O. A. Vydrov, T. Van Voorhis, J. Chem. Phys. 133 (2010) 244103");
    line(out, "W. Hujo, S. Grimme, J. Chem. Theory Comput. 7 (2011) 3866");
    setnl(p.nfun, p.nlb, out);
    out << fstr("(a,f6.2,i5)", " Functional parameter b", p.nlb, p.nfun);
    line(out, rule35);
    line(out, rule25);
}

// With iconv 1 the result is half the delivered rho, otherwise twice: rho = 0.8 gives 2 * 0.25 *
// 0.8 = 0.4. The inner floor keeps the result at 2e-14 or more, which the divisions by n and the
// negative powers of n rely on.
double nl_density(double rho, i64 iconv) {
    const double s = iconv == 1 ? 0.25 : 1.0;
    return std::max(2.0 * std::max(s * rho, 1.0e-14), 1.0e-25);
}

// With iconv 1 the factors 0.5^2 and 4 cancel, so this is the squared length of the delivered
// gradient; otherwise it is 16 times that. Callers take the root where a gradient length is
// wanted.
double nl_gamma(double gx, double gy, double gz, i64 iconv) {
    const double c = iconv == 1 ? 0.5 : 2.0;
    const double g2 = (c * gx) * (c * gx) + (c * gy) * (c * gy) + (c * gz) * (c * gz);
    return std::max(4.0 * std::max(g2, 1.0e-35), 1.0e-35);
}

// Needs n > 0, which the floor in nl_density provides. The gradient enters as the fourth power of
// gradn / n.
double omegasubnull(double n, double gradn) {
    const double q = gradn / n;
    return std::sqrt(nl_c * q * q * q * q + four_pi_single * n / 3.0);
}

double kappa(double n, double b) {
    return b_or_default(b) * three_half_pi_single * std::pow(n / nine_pi_single, 1.0 / 6.0);
}

// Analytic derivative of kappa, equal to kappa / (6 n) up to rounding of the constants; it grows
// as n^(-5/6) for small n.
double kappa_dn(double n, double b) {
    return b_or_default(b) * 6.240251469155713 / (36.0 * std::pow(n / 3.14159265358979, 5.0 / 6.0));
}

// Derivative at fixed gradient: the inner derivative of omega0^2, with 4.18879 = 4 pi / 3, over 2
// omega0.
double omegasubnull_dn(double n, double gradn) {
    const double g4 = gradn * gradn * gradn * gradn;
    const double q = gradn / n;
    return (-4.0 * nl_c * g4 / std::pow(n, 5) + 4.188790204786387) /
           (2.0 * std::sqrt(nl_c * q * q * q * q + 12.56637061435916 * n / 3.0));
}

// Takes the squared gradient gamma, not its length as omegasubnull_dn does. The value is four
// times the derivative of omega0 with respect to gamma, so a caller's chain-rule factors must
// account for the 4.
double omegasubnull_dgz(double n, double gamma) {
    const double n4 = n * n * n * n;
    return 4.0 * nl_c * gamma / n4 / std::sqrt(12.56637061435916 * n / 3.0 + nl_c * gamma * gamma / n4);
}

// For b = 5.9 this is (3 / 34.81)^0.75 / 32, about 0.00497.
double nl_beta(double b) {
    const double bb = b_or_default(b);
    return std::pow(3.0 / (bb * bb), 0.75) * 0.03125;
}

void comegakappa(i64& k, const double* dens, i64 npts, i64 iconv, double b, double* rec, double* om,
                 double* ka) {
    for (i64 p = 0; p < npts; ++p) {
        const double* d = dens + 4 * p;
        double* r = rec + 4 * k;
        // The record is stored as delivered, without floors or scaling, because the pair loops
        // apply nl_density themselves; storing the scaled value would scale it twice.
        for (int c = 0; c < 4; ++c)
            r[c] = d[c];
        const double n = nl_density(d[0], iconv);
        const double gradn = std::sqrt(nl_gamma(d[1], d[2], d[3], iconv));
        om[k] = omegasubnull(n, gradn);
        ka[k] = kappa(n, b);
        ++k;
    }
}

// A batch containing point i includes the self pair, where R^2 = 0 and D = 2 kappa^3. The batch
// total goes to both accumulators, so a caller can keep a running sum and a per-atom sum in one
// call.
void cdftnl_r0(i64 i, i64& off, const double* rec, const double* om, const double* ka, const double* ri,
               const double* pts, const double* wts, i64 npts, i64 iconv, double& acc1, double& acc2) {
    const double oi = om[i], ki = ka[i];
    double sum = 0.0;
    for (i64 j = 0; j < npts; ++j) {
        const double dx = ri[0] - pts[3 * j], dy = ri[1] - pts[3 * j + 1], dz = ri[2] - pts[3 * j + 2];
        const double r2 = dx * dx + dy * dy + dz * dz;
        const double gi = oi * r2 + ki, gj = om[off + j] * r2 + ka[off + j];
        const double d = (gi + gj) * (gi * gj);
        // a select in place of a branch, so that the loop runs in vector registers
        const bool keep = std::abs(d) > pair_screen;
        // The divisor becomes 1 for a rejected pair, so evaluating both sides of the select never
        // divides by zero.
        sum += keep ? nl_density(rec[4 * (off + j)], iconv) * (-1.5 / (keep ? d : 1.0)) * wts[j] : 0.0;
    }
    acc1 += sum;
    acc2 += sum;
    // The offset moves on only after the loop, since off + j addresses the current batch
    // throughout.
    off += npts;
}

// Every g must be positive because nothing is screened here; kappa of a floored density ensures
// this for filled slots. At R = 0 with both kappa equal to 1, t = 2 and q = 0.5, giving Phi =
// -0.75 and dPhi/dg_i = 1.125.
void cdftnl_r1(i64 i, i64& off, const double* rec, const double* om, const double* ka, const double* ri,
               const double* pts, const double* wts, i64 npts, i64 iconv, double& u, double& wk, double& wo) {
    const double oi = om[i], ki = ka[i];
    for (i64 j = 0; j < npts; ++j) {
        const double dx = ri[0] - pts[3 * j], dy = ri[1] - pts[3 * j + 1], dz = ri[2] - pts[3 * j + 2];
        const double r2 = dx * dx + dy * dy + dz * dz;
        const double gi = oi * r2 + ki, gj = om[off + j] * r2 + ka[off + j];
        // one division per pair: with t = g_i + g_j and q = 1 / (g_i g_j t), Phi = -1.5 q and
        // dPhi/dg_i = -Phi (1/g_i + 1/t) = 1.5 q^2 g_j (t + g_i)
        const double t = gi + gj;
        const double q = 1.0 / (gj * gi * t);
        const double phi = -1.5 * q;
        const double dphi = 1.5 * q * q * gj * (t + gi);
        const double wn = wts[j] * nl_density(rec[4 * (off + j)], iconv);
        u += phi * wn;
        wk += wn * dphi;
        // As g_i = omega0 R^2 + kappa, its derivative is R^2 for omega0 and 1 for kappa, which is
        // the only difference between wo and wk.
        wo += r2 * wn * dphi;
    }
    off += npts;
}

} // namespace qx
