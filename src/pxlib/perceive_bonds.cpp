// Bond perception from coordinates: distance thresholds from element radii, the review of long
// bonds at over-coordinated atoms and in suspicious triangles, the connectivity test with its
// bounded retry, and the checks of a 3D structure for atoms on top of each other.
#include <algorithm>
#include <cmath>

#include "pxlib/perceive.hpp"
#include "pxlib/text.hpp"

namespace qx::px::detail {

namespace {

// Derives the bond list from interatomic distances and then tests it. perceive_bonds makes a bond
// where the distance is below a threshold that size_factor and pair_correction build from the
// radii, settles hydrogens with two partners, deletes doubtful long bonds and checks that atom 1
// reaches the whole molecule. If it does not and the review deleted something, the round runs
// again with a new tau. Between rounds, tau, repeated_pass and the distance-to-threshold ratios in
// dummy.bratio carry the state; a negative ratio marks a protected bond.
double pair_correction(int za, int zb) {
    // The table lists the smaller atomic number first, so the pair is sorted before the lookup;
    // phosphorus with carbon is found as 6, 15.
    if (za > zb) std::swap(za, zb);
    struct corr {
        int a, b;
        double d;
    };
    static const corr table[] = {{1, 7, -0.1},   {6, 15, -0.08}, {7, 7, 0.1},   {7, 15, 0.25},  {8, 15, 0.15},
                                 {14, 14, -0.2}, {15, 15, 0.2},  {15, 17, 0.1}, {15, 33, -0.06}};
    for (const corr& c : table)
        if (c.a == za && c.b == zb) return c.d;
    return 0.0;
}

double distance(int i, int j) {
    double s = 0;
    for (int k = 1; k <= 3; ++k)
        s += (coord.xyz[i][k] - coord.xyz[j][k]) * (coord.xyz[i][k] - coord.xyz[j][k]);
    return std::sqrt(s);
}

// Scales the radius sum. Up to atomic number 9 the factor is constant at about 0.559, and for 17
// it is about 0.658. Without the lower bound of 9, hydrogen pairs would get a negative factor.
double size_factor(int zmax) {
    return 0.77 - 1.9 / std::max(9, zmax);
}

// Single-precision constants of the rules, kept as the values they round to.
constexpr double f095 = static_cast<double>(0.95f);
constexpr double f08 = static_cast<double>(0.8f);
constexpr double f115 = static_cast<double>(1.15f);
constexpr double f13 = static_cast<double>(1.3f);
constexpr double f01 = static_cast<double>(0.1f);

} // namespace

// flow::next alone does not mean success: an unconnected molecule also returns it, with m.ierr set
// to 22. In either case m.ncon is left at zero, for bonds taken from the file as well as for
// perceived ones.
flow perceiver::perceive_bonds(const double* rad) {
    for (;;) {
        // The counter is a member, so it adds up over repeated calls and bounds them together.
        if (++bond_passes > 1000) return flow::stop;
        for (int i = 1; i <= m.nat; ++i) {
            m.ncon[i] = 0;
            m.nhyd[i] = 0;
            m.icon[i] = {};
            checkmark[i] = 0;
        }
        bool perceive = true;
        // Only a first pass resets tau and accepts bonds from the file. A repeated pass has to
        // perceive again, although m.nbo still holds the bonds of the last round.
        if (!repeated_pass) {
            tau = 0.8;
            if (m.nbo >= 1) perceive = false; // the file has its bonds
        }
        if (perceive) {
            m.nbo = 0;
            double tau_next = 10.0;
            repeat_flag = false;
            for (int i = 1; i <= m.nat; ++i)
                for (int j = i + 1; j <= m.nat; ++j) {
                    const int zi = m.ian[i], zj = m.ian[j];
                    const double d = distance(i, j);
                    const double t =
                        (rad[zi] + rad[zj]) * size_factor(std::max(zi, zj)) + pair_correction(zi, zj);
                    if (debug() && d < f115 * t)
                        msg((ld_line() << "DEBUG: bondcandidate" << i << j << zi << zj << fw(d, 10, 4)
                                       << fw(t, 10, 4) << fw(d / t, 10, 4))
                                .s);
                    // The bond needs a distance strictly below the threshold; a NaN distance gives
                    // no bond.
                    if (!(t > d)) continue;
                    // A provisional second bond of a hydrogen counts here too, before it is
                    // dropped again.
                    if (++m.nbo > maxbo) {
                        m.ierr = 27;
                        return flow::stop;
                    }
                    // A negative ratio from an earlier round is kept. This relies on unchanged
                    // coordinates giving the candidates the same numbers in each round.
                    if (dummy.bratio[m.nbo] >= 0) dummy.bratio[m.nbo] = d / t;
                    if (debug() && d > f08 * t)
                        msg((ld_line() << "DEBUG: bond" << i << j << zi << zj << fw(d, 10, 4) << fw(t, 10, 4)
                                       << fw(d / t, 10, 4) << fw(dummy.bratio[m.nbo], 10, 4))
                                .s);
                    m.ibond[m.nbo] = {0, i, j, -1};
                    ++m.ncon[i];
                    ++m.ncon[j];
                    if (std::min(zi, zj) != 1) continue;
                    // If both atoms are hydrogens, j is the one whose second bond is settled here.
                    const int h = zj == 1 ? j : i, partner = h == j ? i : j;
                    if (m.ncon[h] != 2) continue;
                    // A hydrogen keeps only the bond with the smaller ratio.
                    int k_old = 0;
                    // Starts below m.nbo because that entry is the new bond itself.
                    for (int k = m.nbo - 1; k >= 1 && k_old == 0; --k)
                        if (m.ibond[k][1] == h || m.ibond[k][2] == h) k_old = k;
                    if (k_old > 0) {
                        const int x = m.ibond[k_old][1] == h ? m.ibond[k_old][2] : m.ibond[k_old][1];
                        // Computed afresh because the stored ratio may be negative through
                        // protection and could not be compared.
                        const double r_old =
                            distance(h, x) / ((rad[m.ian[x]] + rad[1]) * size_factor(m.ian[x]));
                        if (d / t < r_old) {
                            // The closer partner takes over the old entry, so the numbers of the
                            // other bonds do not move. The former partner x loses the bond from
                            // its count.
                            m.ibond[k_old] = {0, partner, h, -1};
                            if (dummy.bratio[k_old] >= 0) dummy.bratio[k_old] = d / t;
                            --m.ncon[x];
                        } else {
                            --m.ncon[partner];
                        }
                    }
                    // Whichever bond won, the last entry is now surplus and the hydrogen is back
                    // to one neighbour.
                    --m.nbo;
                    m.ncon[h] = 1;
                }
            // Review of the long bonds.
            arr1<bool, maxbo + 1> marked{};
            for (int k = 1; k <= m.nbo; ++k) {
                const int a = m.ibond[k][1], b = m.ibond[k][2];
                double& rk = dummy.bratio[k];
                // fabs lets protected bonds, whose ratios are negative, be compared with tau as
                // well.
                if (std::fabs(rk) > tau) {
                    // The counts are not lowered while bonds are being marked. A sulfur with three
                    // neighbours, two of them by long bonds, therefore loses both long bonds.
                    auto overfull = [&](int x) {
                        const int z = m.ian[x], n = m.ncon[x];
                        return (z == 16 && n > 1) || (z == 1 && n > 1) || (z == 14 && n > 4) ||
                               (z == 15 && n > 2);
                    };
                    if (overfull(a) || overfull(b)) {
                        marked[k] = true;
                        if (debug()) msg((ld_line() << "DEBUG: long bond deleted " << a << b).s);
                        // Only unprotected bonds set the next threshold, which becomes the
                        // smallest ratio deleted in this round. If there is none it stays at 10.
                        if (rk > 0) tau_next = std::min(tau_next, rk);
                        repeat_flag = true;
                    } else {
                        for (int q = 1; q <= m.nbo && !marked[k]; ++q) {
                            if (q == k || (m.ibond[q][1] != a && m.ibond[q][2] != a)) continue;
                            const int c = m.ibond[q][1] == a ? m.ibond[q][2] : m.ibond[q][1];
                            // The key does not depend on the order of the two atoms: 2 and 3 give
                            // 6 * (6 + 5) = 66 either way. It finds a bond p between b and c, the
                            // third side of the triangle.
                            const long kbc = static_cast<long>(b) * c * (static_cast<long>(b) * c + b + c);
                            for (int p = 1; p <= m.nbo; ++p) {
                                const long u = m.ibond[p][1], v = m.ibond[p][2];
                                if (u * v * (u * v + u + v) != kbc) continue;
                                if (rk < f095 * dummy.bratio[q] && dummy.bratio[p] > f095 * rk) {
                                    marked[k] = true;
                                    if (debug())
                                        msg((ld_line()
                                             << "DEBUG: long bond forming triangle deleted" << a << b << c
                                             << static_cast<int>(u) << static_cast<int>(v)
                                             << iw(u * v * (u * v + u + v), 11) << iw(kbc, 11))
                                                .s);
                                    // The bond keeps its own ratio, so the next threshold is a ratio.
                                    if (rk > 0) tau_next = std::min(tau_next, rk);
                                    repeat_flag = true;
                                    break;
                                }
                            }
                        }
                    }
                }
                // Protects the bond for later rounds, deleted or not: 0.85 becomes -0.87. New
                // ratios are below 1, so the size stays below 1.02.
                if (rk >= tau) rk = -(rk + 0.02);
            }
            // Only the bonds close up, not their ratios. These keep the candidate numbers, by
            // which the next round finds them again.
            int kept = 0;
            for (int k = 1; k <= m.nbo; ++k)
                if (!marked[k]) m.ibond[++kept] = m.ibond[k];
            m.nbo = kept;
            // The counts still include deleted bonds and would be wrong for the shortened list.
            for (int i = 1; i <= m.nat; ++i)
                m.ncon[i] = 0;
            // At 10 no ratio set here counts as long, so the next round would delete nothing,
            // leave repeat_flag false and end the retries.
            tau = tau_next;
        }
        // Connectivity from atom 1.
        arr1<bool, maxat> reached{};
        if (m.nat >= 1) reached[1] = true;
        // Sweeps until nothing changes, since a bond early in the list may join atoms that are
        // reached only through a later one.
        for (bool changed = true; changed;) {
            changed = false;
            for (int k = 1; k <= m.nbo; ++k) {
                const int a = m.ibond[k][1], b = m.ibond[k][2];
                if (reached[a] != reached[b]) {
                    reached[a] = reached[b] = true;
                    changed = true;
                }
            }
        }
        if (general.l3d == 1)
            for (int k = 1; k <= m.nbo; ++k) {
                const int a = m.ibond[k][1], b = m.ibond[k][2];
                // This is the squared distance, and the limits below apply to squares.
                const double s = distance(a, b) * distance(a, b);
                double lim = (m.ian[a] == 1 || m.ian[b] == 1) ? 0.5 : f13;
                // Each nitrogen lowers the limit by 0.1. For carbon and nitrogen it is 1.2, so the
                // 3D flag falls when the square is below 0.96, a distance of about 0.98.
                if (m.ian[a] == 7) lim -= f01;
                if (m.ian[b] == 7) lim -= f01;
                const std::string detail =
                    "atom1, atom2, dist., threshold " + iw(a, 5) + iw(b, 5) + fw(s, 8, 2) + fw(lim, 8, 2);
                // Corresponds to a distance below 0.1 and is fatal, whereas the next test only
                // withdraws the 3D flag and goes on with the other bonds.
                if (s < 0.01) {
                    msg((ld_line() << "WARNING: cold fusion! ").s);
                    msg(detail);
                    m.ierr = 27;
                    return flow::stop;
                }
                if (s < 0.8 * lim) {
                    msg((ld_line() << "WARNING: unrealistically short bond! "
                                   << "Structure not considerd as 3D geometry.")
                            .s);
                    msg(detail);
                    general.l3d = 0;
                    m.iwarn = 2;
                }
            }
        bool all = true;
        for (int i = 1; i <= m.nat; ++i)
            if (!reached[i]) {
                all = false;
                if (debug()) msg((ld_line() << "DEBUG: not connected" << i).s);
            }
        if (all) return flow::next;
        // Another round makes sense only if the review deleted bonds; otherwise the same bonds
        // would come out again.
        if (repeat_flag) {
            if (debug()) {
                msg((ld_line() << "DEBUG: atoms not connected! ").s);
                msg((ld_line() << "DEBUG: loop with protected bonds" << fw(tau, 10, 4)).s);
            }
            repeated_pass = true;
            continue;
        }
        msg((ld_line() << "WARNING: atoms not connected! " << name_word()).s);
        m.ierr = 22;
        return flow::next;
    }
}

} // namespace qx::px::detail
