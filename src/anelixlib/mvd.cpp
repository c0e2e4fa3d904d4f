/*
 * Evaluates first-order relativistic terms for the first density of a set and prints them. relcor
 * looks for two groups in the control file and, if either is there, calls mkp2p4, mkdarw and
 * prntrelcor in turn. mkp2p4 contracts the packed density with integrals of the Laplacian on the
 * ket and on both functions, built from one-dimensional quadrature tables, while mkdarw sums
 * charge times density over the nuclei. The threads of mkp2p4 write separate entries per bra
 * shell, which are added up serially.
 */
#include "anelixlib/mvd.hpp"

#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "anelixlib/multipole_integrals.hpp"
#include "anelixlib/pointval_eval.hpp"
#include "intlib/gauss_hermite.hpp"
#include "intlib/oneint_kernels.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

constexpr double half_pi = std::numbers::pi / 2;

// x^a y^b z^c of every Cartesian function of a shell
std::vector<std::array<int, 3>> powers_of(int l) {
    return cartesian_triples(l);
}

} // namespace

void mkp2p4(const density_sets& dens, const basis_view& view, double& p2, double& p4) {
    p2 = p4 = 0.0;
    // the rules of 1 .. 11 points integrate the products of the second derivatives exactly for shells up to
    // l = 8
    constexpr i64 max_points = 11;
    // The table stops at 11 points, so the test that follows must come before any rule is looked
    // up: max_l = 8 needs 22/2 = 11 and passes, max_l = 9 needs 12 and stops the run.
    const hermite_table gh = make_hermite_table(max_points);
    // every shell pairs with itself, so the largest shell decides
    if ((2 * view.max_l + 6) / 2 > max_points) quit("npts out of range in stvint");
    const double* D = dens.set(1);
    const i64 nsh = view.nshell();
    // the sums of every bra shell, added in shell order after the loop: the same bits on any team
    std::vector<double> part_a(z(nsh), 0.0), part_b(z(nsh), 0.0);
    run_ranges(nsh, 4, 0, [&](i64 s0, i64 s1) {
        std::vector<double> S[3], Tb[3], Ta[3], Tab[3], u;
        for (i64 sa = s0; sa < s1; ++sa) {
            // Each bra shell adds only to its own two sums, so the threads need no lock.
            double& A = part_a[z(sa)];
            double& B = part_b[z(sa)];
            const shell& sA = view.shells[z(sa)];
            const auto ta = powers_of(sA.l);
            for (i64 sb = 0; sb <= sa; ++sb) {
                const shell& sB = view.shells[z(sb)];
                const auto tb = powers_of(sB.l);
                double r2 = 0.0;
                for (int d = 0; d < 3; ++d)
                    r2 += (sA.O[z(d)] - sB.O[z(d)]) * (sA.O[z(d)] - sB.O[z(d)]);
                const double za = view.min_alpha[z(sa)], zb = view.min_alpha[z(sb)];
                if (za * zb * r2 / (za + zb) > pair_exponent_cutoff) continue;
                const bool same = sa == sb;
                // A second derivative raises a power by up to two, so the overlap table needs the
                // powers 0 to la+2 and 0 to lb+2.
                const int la = sA.l, lb = sB.l, na2 = la + 3, nb2 = lb + 3;
                // The highest degree is la+lb+4, from both raised powers. Two p shells give degree
                // 6 and 8/2 = 4 points, which are exact up to 7.
                const i64 npts = (la + lb + 4 + 2) / 2;
                const i64 r0 = gh.first[z(npts - 1)] - 1;
                const i64 fa = view.shell2cart[z(sa)], fb = view.shell2cart[z(sb)];
                // Full na by nb rectangles, even on one shell: Lb for the Laplacian on the ket, Qb
                // for a Laplacian on each side. They collect all primitive pairs before the
                // density is applied.
                std::vector<double> Lb(z(ta.size() * tb.size()), 0.0), Qb(Lb.size(), 0.0);
                for (std::size_t p = 0; p < sA.nprim(); ++p)
                    // both orders of a primitive pair on one shell: the derivative makes them differ
                    for (std::size_t q = 0; q < sB.nprim(); ++q) {
                        const double ap = sA.alpha[p], aq = sB.alpha[q], s = ap + aq, mu = ap * aq / s;
                        if (mu * r2 > pair_exponent_cutoff) continue;
                        const double K = sA.contr[p] * sB.contr[q] * std::pow(s, -1.5) * std::exp(-mu * r2);
                        if (std::abs(K) < pair_prefactor_cutoff) continue;
                        const double rs = 1.0 / std::sqrt(s);
                        for (int d = 0; d < 3; ++d) {
                            const double Ad = sA.O[z(d)], Bd = sB.O[z(d)], pc = (ap * Ad + aq * Bd) / s;
                            u.resize(z(npts));
                            for (i64 r = 0; r < npts; ++r)
                                u[z(r)] = pc + rs * gh.roots[z(r0 + r)];
                            S[d].assign(z(na2 * nb2), 0.0);
                            for (int a = 0; a < na2; ++a)
                                for (int b = 0; b < nb2; ++b) {
                                    // On a shared centre an odd rule has a node where u - Ad is
                                    // zero; std::pow(0, 0) is 1, so the zeroth power still counts
                                    // there.
                                    double sum = 0.0;
                                    for (i64 r = 0; r < npts; ++r)
                                        sum += gh.weights[z(r0 + r)] * std::pow(u[z(r)] - Ad, a) *
                                               std::pow(u[z(r)] - Bd, b);
                                    S[d][z(a * nb2 + b)] = sum;
                                }
                            // second derivatives of x^a exp(-alpha x^2): a(a-1) x^(a-2) - 2 alpha (2a+1) x^a
                            // + 4 alpha^2 x^(a+2), on the ket (Tb), the bra (Ta) and both (Tab)
                            const auto s_at = [&](int a, int b) {
                                // For powers 0 and 1 the lowered index is negative, but its factor
                                // a(a-1) or b(b-1) is then zero. The test only keeps the lookup
                                // inside the table.
                                return a < 0 || b < 0 ? 0.0 : S[d][z(a * nb2 + b)];
                            };
                            // For b = 2 this gives 2 S(a,0) - 10 aq S(a,2) + 4 aq^2 S(a,4).
                            const auto ket = [&](int a, int b) {
                                return b * (b - 1) * s_at(a, b - 2) - 2 * aq * (2 * b + 1) * s_at(a, b) +
                                       4 * aq * aq * s_at(a, b + 2);
                            };
                            // Applies the bra derivative to integrals that already carry the ket
                            // derivative, so it reaches the corner (la+2, lb+2) of S. For two s
                            // functions only -2 ap ket(0,0) + 4 ap^2 ket(2,0) remains.
                            const auto bra_ket = [&](int a, int b) {
                                const auto k2 = [&](int a2) { return a2 < 0 ? 0.0 : ket(a2, b); };
                                return a * (a - 1) * k2(a - 2) - 2 * ap * (2 * a + 1) * k2(a) +
                                       4 * ap * ap * k2(a + 2);
                            };
                            const auto bra = [&](int a, int b) {
                                return a * (a - 1) * s_at(a - 2, b) - 2 * ap * (2 * a + 1) * s_at(a, b) +
                                       4 * ap * ap * s_at(a + 2, b);
                            };
                            // These tables hold only the powers that occur in the functions
                            // themselves, so their row length is lb+1 and not nb2.
                            Tb[d].assign(z((la + 1) * (lb + 1)), 0.0);
                            Ta[d].assign(Tb[d].size(), 0.0);
                            Tab[d].assign(Tb[d].size(), 0.0);
                            for (int a = 0; a <= la; ++a)
                                for (int b = 0; b <= lb; ++b) {
                                    Tb[d][z(a * (lb + 1) + b)] = ket(a, b);
                                    Ta[d][z(a * (lb + 1) + b)] = bra(a, b);
                                    Tab[d][z(a * (lb + 1) + b)] = bra_ket(a, b);
                                }
                        }
                        for (std::size_t i = 0; i < ta.size(); ++i)
                            for (std::size_t j = 0; j < tb.size(); ++j) {
                                double sd[3], kb[3], kbra[3], kk[3];
                                for (int d = 0; d < 3; ++d) {
                                    const int a = ta[i][z(d)], b = tb[j][z(d)];
                                    sd[d] = S[d][z(a * nb2 + b)];
                                    // S and the derivative tables have different row lengths: with
                                    // lb = 1, a = 1, b = 1 the element is 1*4+1 = 5 in S but 1*2+1
                                    // = 3 here.
                                    const std::size_t e = z(a * (lb + 1) + b);
                                    kb[d] = Tb[d][e];
                                    kbra[d] = Ta[d][e];
                                    kk[d] = Tab[d][e];
                                }
                                // The derivative acts along one direction at a time, and the other
                                // two directions contribute plain overlaps.
                                const double lap =
                                    kb[0] * sd[1] * sd[2] + sd[0] * kb[1] * sd[2] + sd[0] * sd[1] * kb[2];
                                double q2 =
                                    kk[0] * sd[1] * sd[2] + sd[0] * kk[1] * sd[2] + sd[0] * sd[1] * kk[2];
                                // The product of two Laplacians has nine terms. The three with
                                // both derivatives along the same axis are in kk; these six have
                                // the bra derivative along one axis and the ket derivative along
                                // another.
                                q2 += kbra[0] * kb[1] * sd[2] + kb[0] * kbra[1] * sd[2] +
                                      kbra[0] * sd[1] * kb[2] + kb[0] * sd[1] * kbra[2] +
                                      sd[0] * kbra[1] * kb[2] + sd[0] * kb[1] * kbra[2];
                                Lb[i * tb.size() + j] += K * lap;
                                Qb[i * tb.size() + j] += K * q2;
                            }
                    }
                for (std::size_t i = 0; i < ta.size(); ++i)
                    for (std::size_t j = 0; j < (same ? i + 1 : tb.size()); ++j) {
                        const i64 m = fa + i64(i), n = fb + i64(j);
                        // Only n <= m is visited, and the doubled off-diagonal elements of the
                        // density account for the mirrored pair. Numbers count from 1, so m = 2, n
                        // = 1 reads element 1 + 1 - 1 = 1.
                        const double dv = D[z(m * (m - 1) / 2 + n - 1)];
                        A += dv * Lb[i * tb.size() + j];
                        B += dv * Qb[i * tb.size() + j];
                    }
            }
        }
    });
    double A = 0.0, B = 0.0;
    for (i64 sa = 0; sa < nsh; ++sa) {
        A += part_a[z(sa)];
        B += part_b[z(sa)];
    }
    p2 = -0.5 * A;
    // B is the integral over both Laplacians, which equals that of p^4. A value of 5 gives -0.625
    // / 18778.876, about -3.33e-5.
    p4 = -0.125 * B / mass_velocity_c2;
}

void mkdarw(const density_sets& dens, const structure& mol, const basis_view& view, double& darwin) {
    // The density at every nucleus, through the one evaluator of basis functions on points.
    functions_on_points f;
    // One point per nucleus, in atom order, so that rho[at] below belongs to charge[at]. The
    // function values in f must be filled before evaluate_density uses them.
    evaluate_functions(view, std::span<const double>(mol.xyz.data(), z(3 * mol.natoms)), 0, f);
    density_on_points r;
    evaluate_density(std::span<const double>(dens.set(1), z(dens.ntri)), f, r);
    double S = 0.0;
    for (i64 at = 0; at < mol.natoms; ++at)
        S += mol.charge[z(at)] * r.rho[z(at)];
    // For a single charge of 1 and a density of 1/pi at the nucleus this is 0.5 / 18778.865, about
    // 2.66e-5.
    darwin = S * half_pi / darwin_c2;
}

void prntrelcor(std::ostream& out, std::string_view subtitle, const mvd_values& v) {
    out << fstr("(9x,a)", "<p**2> and relativistic first order corrections");
    // A subtitle of blanks counts as none; relcor passes a single blank and so gets no subtitle
    // line.
    if (!trim_right(subtitle).empty()) out << fstr("(9x,a)", subtitle);
    out << fstr("(1x,a,1x,/,/)", std::string(78, '='));
    // The format describes one label and one number and is repeated for the four pairs. The last
    // value adds the p^4 and Darwin terms and leaves out p2.
    out << fstr("((a,f19.9))", " < p**2 >         ", v.p2, " < p**4 >         ", v.p4, " < darwin >       ",
                v.darwin, " < p**4 + darwin >", v.p4 + v.darwin);
}

bool relcor(const density_sets& dens, const basis_view& view, const structure& mol, bool with_ecp,
            std::string_view control, std::ostream& out, mvd_values* values) {
    const std::string ctl(trim_right(control));
    // Both states start nonzero, which the test below reads as "group not found"; zero means
    // found.
    i64 unit = file_utils::getunit(ctl), st1 = -1, st2 = -1;
    std::string line;
    gtlopt("$mvd ", line, ctl, i64(ctl.size()), unit, st1);
    gtlopt("$prop ", line, ctl, i64(ctl.size()), unit, st2);
    // Released ahead of the early return, so the unit is given back whether or not the step runs.
    file_utils::releaseunit(unit);
    // Either group is enough: st1 = -1 with st2 = 0 goes on. On a false return nothing has been
    // printed and values is left as it was.
    if (st1 != 0 && st2 != 0) return false;
    out << lstr() << lstr() << fstr("(1x,a,1x)", std::string(78, '='));
    if (with_ecp)
        out << lstr("NOTE: relativistic corrections in ", "connection with ECPs are not reasonable.")
            << lstr("NEVERTHELESS:");
    mvd_values v;
    mkp2p4(dens, view, v.p2, v.p4);
    mkdarw(dens, mol, view, v.darwin);
    prntrelcor(out, " ", v);
    // The caller may pass null when only the printout is wanted.
    if (values) *values = v;
    return true;
}

} // namespace qx
