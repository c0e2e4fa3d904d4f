/*
 * Builds the term lists of a molecule from its 1-2 neighbour lists: bond orders, 1-3 and 1-4
 * neighbours, angles, torsions, inversions and non-bonded pairs, each term with its current
 * internal coordinate. Angles, torsions and inversions also get a type code chosen from the
 * hybridisation marks and groups of their atoms. allocate_topology must run first, because the
 * builders write into arrays of fixed capacity, and the bond list and 1-2 neighbours must be
 * filled before cbond. cnonbond relies on the 1-3 lists that cbond leaves in the topology. Angles
 * are held in radians, and atoms and terms are numbered from 1.
 */
#include "ufflib/topology.hpp"

#include "ufflib/atom_types.hpp"
#include "ufflib/free_line.hpp"
#include "ufflib/internal_coords.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"

#include <cmath>

namespace qx::uff {

namespace {

// Vector index of a 1-based atom or term number; 0 is not a valid argument, as it would wrap round
// to a huge index.
std::size_t ix(std::int64_t i) {
    return static_cast<std::size_t>(i - 1);
}

// The hybridisation mark is the third character of the type name, '2' in "c_2" or 'r' in "c_r".
// Shorter names give a blank, which matches none of the rules below and so leads to their default
// codes.
char mark(const topology& top, std::int64_t i) {
    const std::string& u = top.ufftype[ix(i)];
    return u.size() > 2 ? u[2] : ' ';
}

// Looks for h among the first count entries of atom i's row. The lists are column-major, so
// neighbours of one atom lie n apart: with n = 5, the third neighbour of atom 2 is at index 1 + 2
// * 5 = 11.
bool in_list(const topology& top, const std::vector<std::int64_t>& atoms,
             const std::vector<std::int64_t>& count, std::int64_t i, std::int64_t h) {
    const std::int64_t n = top.natoms;
    for (std::int64_t m = 1; m <= count[ix(i)]; ++m)
        if (atoms[ix(i) + static_cast<std::size_t>((m - 1) * n)] == h) return true;
    return false;
}

// sp2-like: '2' and 'r' count alike in the torsion codes.
char torsion_mark(char c) {
    return c == '2' || c == 'r' ? '9' : c;
}

} // namespace

void allocate_topology(topology& top, std::int64_t natoms) {
    // Starting from a fresh topology also resets the term counts, so nothing of an earlier
    // molecule survives.
    top = topology{};
    top.natoms = natoms;
    // Row capacities per list, which the angle, torsion, inversion and non-bonded builders test
    // before each append. The non-bonded one cannot be exceeded by distinct pairs: 10 atoms have
    // at most 45 pairs against 100 rows.
    top.nbondmx = 50 * natoms;
    top.nanglemx = 100 * natoms;
    top.ntorsionmx = 300 * natoms;
    top.ninversionmx = 30 * natoms;
    top.nnonbondmx = natoms * natoms;
    const auto n = static_cast<std::size_t>(natoms);
    const auto cap = [](std::int64_t c, int cols) { return static_cast<std::size_t>(c * cols); };
    // the run's largest arrays grow with the square of the atom count: a molecule too large for the
    // memory stops here, naming the array
    const std::int64_t zero = 0;
    allocate_or_stop(top.gpnr, 3 * n, zero, "gpnr");
    allocate_or_stop(top.nxtnei12, n, zero, "nxtnei12");
    allocate_or_stop(top.nxtnei13, n, zero, "nxtnei13");
    allocate_or_stop(top.nxtnei14, n, zero, "nxtnei14");
    allocate_or_stop(top.atoms12, n * n, zero, "atoms12");
    allocate_or_stop(top.atoms13, n * n, zero, "atoms13");
    allocate_or_stop(top.atoms14, n * n, zero, "atoms14");
    allocate_or_stop(top.ufftype, n, std::string(), "ufftype");
    allocate_or_stop(top.natt, n, zero, "natt");
    allocate_or_stop(top.bond, cap(top.nbondmx, 2), zero, "bond");
    allocate_or_stop(top.valbond, cap(top.nbondmx, 4), 0.0, "valbond");
    allocate_or_stop(top.bobond, cap(top.nbondmx, 1), 0.0, "bobond");
    allocate_or_stop(top.angle, cap(top.nanglemx, 4), zero, "angle");
    allocate_or_stop(top.valangle, cap(top.nanglemx, 7), 0.0, "valangle");
    allocate_or_stop(top.torsion, cap(top.ntorsionmx, 6), zero, "torsion");
    allocate_or_stop(top.valtorsion, cap(top.ntorsionmx, 6), 0.0, "valtorsion");
    allocate_or_stop(top.inversion, cap(top.ninversionmx, 7), zero, "inversion");
    allocate_or_stop(top.valinversion, cap(top.ninversionmx, 15), 0.0, "valinversion");
    allocate_or_stop(top.nonbond, cap(top.nnonbondmx, 2), zero, "nonbond");
    allocate_or_stop(top.valnonbond, cap(top.nnonbondmx, 6), 0.0, "valnonbond");
}

double getbo(const topology& top, std::int64_t i, std::int64_t j) {
    // Both atoms must be of groups 14 to 16: testing the lower-numbered one alone gave a carbon bonded
    // to a trigonal boron (b_2) or to a linear metal type a double or triple bond when the carbon came
    // first and a single bond otherwise.
    const auto pi_group = [&](std::int64_t a) {
        const std::int64_t g = top.gpnr[ix(a)];
        return g == 14 || g == 15 || g == 16;
    };
    if (!pi_group(i) || !pi_group(j)) return 1.0;
    const char ci = mark(top, i), cj = mark(top, j);
    // The two marks must agree: 'r' beside '2' falls through to 1.0, as does every pair with a
    // '3'.
    if (ci == 'r' && cj == 'r') return 1.5;
    if (ci == '2' && cj == '2') return 2.0;
    if (ci == '1' && cj == '1') return 3.0;
    return 1.0;
}

// Sets the order of each listed bond, then finds the 1-3 and 1-4 neighbours by walking two and
// three bonds out from every atom. The counts are reset per atom, so the lists can be rebuilt
// after the bonds change.
void cbond(topology& top) {
    auto bnd = top.bnd();
    for (std::int64_t k = 1; k <= top.nbond; ++k)
        top.bobond[ix(k)] = getbo(top, bnd(k, 1), bnd(k, 2));
    auto a12 = top.a12();
    auto a13 = top.a13();
    auto a14 = top.a14();
    for (std::int64_t i = 1; i <= top.natoms; ++i) {
        top.nxtnei13[ix(i)] = 0;
        for (std::int64_t mj = 1; mj <= top.nxtnei12[ix(i)]; ++mj) {
            const std::int64_t j = a12(i, mj);
            for (std::int64_t mh = 1; mh <= top.nxtnei12[ix(j)]; ++mh) {
                const std::int64_t h = a12(j, mh);
                // The test against i drops the step straight back. The list test drops repeats, as
                // in a four-membered ring, where two paths lead to the opposite atom. In a
                // three-membered ring an atom is entered here although it is also a 1-2 neighbour.
                if (h != i && !in_list(top, top.atoms13, top.nxtnei13, i, h))
                    a13(i, ++top.nxtnei13[ix(i)]) = h;
            }
        }
    }
    for (std::int64_t i = 1; i <= top.natoms; ++i) {
        top.nxtnei14[ix(i)] = 0;
        for (std::int64_t mj = 1; mj <= top.nxtnei12[ix(i)]; ++mj) {
            const std::int64_t j = a12(i, mj);
            for (std::int64_t mk = 1; mk <= top.nxtnei12[ix(j)]; ++mk) {
                const std::int64_t k = a12(j, mk);
                for (std::int64_t ml = 1; ml <= top.nxtnei12[ix(k)]; ++ml) {
                    const std::int64_t l = a12(k, ml);
                    // Walks that turn back, such as i-j-i-l or i-j-k-j, end on a 1-2 neighbour of
                    // i, so the 1-2 test removes them together with direct bonds. 1-3 neighbours
                    // are not removed: in a five-membered ring an atom is both, two bonds away on
                    // one side and three on the other.
                    if (l != i && !in_list(top, top.atoms12, top.nxtnei12, i, l) &&
                        !in_list(top, top.atoms14, top.nxtnei14, i, l))
                        a14(i, ++top.nxtnei14[ix(i)]) = l;
                }
            }
        }
    }
}

// Lists each angle i-j-k once, with centre j in column 2, then looks up the bonds of its two arms
// in a second pass.
void cangle(topology& top, const double* xyz, const atom_types& types) {
    constexpr double pi = 3.141592653589793;
    top.nangle = 0;
    auto a12 = top.a12();
    auto ang = top.ang();
    auto va = top.vang();
    auto gp = top.gp();
    for (std::int64_t i = 1; i <= top.natoms; ++i)
        for (std::int64_t mj = 1; mj <= top.nxtnei12[ix(i)]; ++mj) {
            const std::int64_t j = a12(i, mj);
            for (std::int64_t mk = 1; mk <= top.nxtnei12[ix(j)]; ++mk) {
                const std::int64_t k = a12(j, mk);
                // Every angle is met from both ends, and only the pass with i < k keeps it; this
                // also drops k == i. In a molecule bonded 1-2-3, the start at 1 stores the angle
                // and the start at 3 skips it.
                if (k <= i) continue;
                if (top.nangle == top.nanglemx)
                    capacity_stop("<UFF<-cangle> Too many angles ", "              nanglemx=", top.nanglemx);
                const std::int64_t n = ++top.nangle;
                ang(n, 1) = i;
                ang(n, 2) = j;
                ang(n, 3) = k;
                va(n, 1) = theta(xyz, top.natoms, i, k, j);
                const char c = mark(top, j);
                // The linear case is tested first, so a centre whose table angle is within 0.001
                // rad of pi gets code 1 whatever its mark. Code 2 is for group 14 centres only: a
                // nitrogen marked '2' or 'r' keeps the default 9.
                std::int64_t code = 9;
                if (c == '1' || std::abs(types.theta0[ix(top.natt[ix(j)])] - pi) < 0.001)
                    code = 1;
                else if (gp(j, 1) == 14 && (c == '2' || c == 'r'))
                    code = 2;
                else if (c == '4')
                    code = 3;
                else if (c == '6')
                    code = 4;
                ang(n, 4) = code;
            }
        }
    auto bnd = top.bnd();
    for (std::int64_t n = 1; n <= top.nangle; ++n) {
        const std::int64_t i = ang(n, 1), j = ang(n, 2), k = ang(n, 3);
        std::int64_t bij = 0, bjk = 0;
        for (std::int64_t m = 1; m <= top.nbond; ++m) {
            const std::int64_t b1 = bnd(m, 1), b2 = bnd(m, 2);
            const bool has_j = b1 == j || b2 == j;
            if (!has_j) continue;
            if (b1 == i || b2 == i)
                bij = m;
            else if (b1 == k || b2 == k)
                bjk = m;
        }
        // The neighbour lists and the bond list are separate data. If they disagree the run stops
        // here, since a bond number of 0 would index before the first bond.
        if (bij == 0 || bjk == 0) {
            const std::int64_t end = bij == 0 ? i : k;
            stop_run(free_line("<UFF<-cangle> : no bond between atoms ", end, " and ", j, " !"));
        }
        // Bond numbers are kept as reals because they share the valangle array with the angle;
        // intopo rounds them when it checks their range.
        va(n, 2) = static_cast<double>(bij);
        va(n, 3) = static_cast<double>(bjk);
    }
}

// Takes each bond i-t with i < t as the central bond and combines every further neighbour a of i
// with every further neighbour c of t. An ethane C-C bond thus gives 3 * 3 = 9 torsions.
void ctorsion(topology& top, const double* xyz) {
    top.ntorsion = 0;
    auto a12 = top.a12();
    auto bnd = top.bnd();
    auto tor = top.tor();
    auto vt = top.vtor();
    auto gp = top.gp();
    auto pos = [&](std::int64_t a) { return xyz + 3 * (a - 1); };
    // Tells whether centre has an sp2-like neighbour besides outer. The other central atom is
    // scanned too, but it carries mark '3' wherever this is called, so it cannot match.
    auto further_sp2 = [&](std::int64_t centre, std::int64_t outer) {
        for (std::int64_t m = 1; m <= top.nxtnei12[ix(centre)]; ++m) {
            const std::int64_t x = a12(centre, m);
            if (x == outer) continue;
            const char c = mark(top, x);
            if (c == '2' || c == 'r') return true;
        }
        return false;
    };
    for (std::int64_t i = 1; i <= top.natoms; ++i) {
        // An atom with one neighbour cannot be an inner atom of a torsion. The same case at t
        // needs no test, because its only neighbour is i, which the loop over c skips.
        if (top.nxtnei12[ix(i)] < 2) continue;
        for (std::int64_t mt = 1; mt <= top.nxtnei12[ix(i)]; ++mt) {
            const std::int64_t t = a12(i, mt);
            if (t <= i) continue;
            double u1[3], u2[3], u3[3];
            vunit(pos(i), pos(t), u1, 3);
            std::int64_t ib = 0;
            // The search expects each bond row to hold the lower-numbered atom first; a row stored
            // as (t, i) is not found and stops the run.
            for (std::int64_t m = 1; m <= top.nbond && ib == 0; ++m)
                if (bnd(m, 1) == i && bnd(m, 2) == t) ib = m;
            if (ib == 0)
                stop_run(fstr("(a)", "<UFF<-ctorsion> ib > nbond !") +
                         fstr("(a,i6,a,i6)", "                ib=", top.nbond + 1, "nbond=", top.nbond));
            for (std::int64_t ma = 1; ma <= top.nxtnei12[ix(i)]; ++ma) {
                const std::int64_t a = a12(i, ma);
                if (a == t) continue;
                vunit(pos(a), pos(i), u2, 3);
                // A cosine within 1e-6 of 1 in size means that a-i-t is straight to about 0.08
                // degrees, where the torsion angle is undefined. The arm i-t-c gets the same test
                // below.
                if (std::abs(std::abs(sprod(u2, u1, 3)) - 1.0) < 1e-6) continue;
                for (std::int64_t mc = 1; mc <= top.nxtnei12[ix(t)]; ++mc) {
                    const std::int64_t c = a12(t, mc);
                    // In a three-membered ring one atom is bonded to both i and t; it cannot serve
                    // as both ends.
                    if (c == i || c == a) continue;
                    vunit(pos(t), pos(c), u3, 3);
                    if (std::abs(std::abs(sprod(u1, u3, 3)) - 1.0) < 1e-6) continue;
                    if (top.ntorsion == top.ntorsionmx)
                        capacity_stop("<UFF<-ctorsion> Too many torsions ",
                                      "                ntorsionmx=", top.ntorsionmx);
                    const std::int64_t n = ++top.ntorsion;
                    tor(n, 1) = a;
                    tor(n, 2) = i;
                    tor(n, 3) = t;
                    tor(n, 4) = c;
                    tor(n, 5) = ib;
                    double th1 = 0.0, th2 = 0.0;
                    // phi also fills th1 and th2, the angles a-i-t and i-t-c, so they are stored
                    // only after this call.
                    vt(n, 1) = phi(xyz, top.natoms, a, i, t, c, th1, th2);
                    vt(n, 2) = th1;
                    vt(n, 3) = th2;
                    const char ci = torsion_mark(mark(top, i)), ct = torsion_mark(mark(top, t));
                    const std::int64_t gi = gp(i, 1), gt = gp(t, 1);
                    const bool chalcogen = gi == 16 || gt == 16;
                    // The code belongs to the torsion, not to the bond, because further_sp2 leaves
                    // out the outer atom. In propene, about the bond from c_3 to c_2, a torsion
                    // ending on the other c_2 gets 2, while one ending on the hydrogen still sees
                    // that c_2 and gets 22.
                    std::int64_t code = 9;
                    if ((gi >= 3 && gi <= 12) || (gt >= 3 && gt <= 12))
                        code = 9;
                    else if (ci == '3' && ct == '3')
                        code = chalcogen ? 11 : 1;
                    // Both mixed rows ask for the chalcogen first: with the sp2-neighbour test first
                    // on one side only, a phenol's or an enol's C-O barrier changed with the numbering.
                    else if (ci == '3' && ct == '9')
                        code = chalcogen ? 21 : (further_sp2(t, c) ? 22 : 2);
                    else if (ci == '9' && ct == '3')
                        code = chalcogen ? 21 : (further_sp2(i, a) ? 22 : 2);
                    else if (ci == '9' && ct == '9')
                        code = 3;
                    tor(n, 6) = code;
                }
            }
        }
    }
}

// The code depends on the outer atom m only for a c_2 or c_r centre, where an oxygen type gives 10
// and anything else 11. Other centres are told apart by the first two characters of their type,
// and 9 is the default.
std::int64_t invtype(const topology& top, std::int64_t i, std::int64_t m) {
    const std::string& u = top.ufftype[ix(i)];
    if (u == "c_2" || u == "c_r") return top.ufftype[ix(m)].substr(0, 2) == "o_" ? 10 : 11;
    const std::string e = u.substr(0, 2);
    if (e == "p_") return 2;
    if (e == "as") return 3;
    if (e == "sb") return 4;
    if (e == "bi") return 5;
    return 9;
}

void cinversion(topology& top, const double* xyz) {
    top.ninversion = 0;
    auto a12 = top.a12();
    auto inv = top.inv();
    auto vi = top.vinv();
    for (std::int64_t i = 1; i <= top.natoms; ++i) {
        // Only centres with exactly three neighbours have an inversion; each gives one row with
        // three angles.
        if (top.nxtnei12[ix(i)] != 3) continue;
        if (top.ninversion == top.ninversionmx)
            capacity_stop("<UFF<-cinversion> Too many inversions ",
                          "                  ninversionmx=", top.ninversionmx);
        const std::int64_t n = ++top.ninversion;
        const std::int64_t j = a12(i, 1), k = a12(i, 2), l = a12(i, 3);
        inv(n, 1) = i;
        inv(n, 2) = j;
        inv(n, 3) = k;
        inv(n, 4) = l;
        // Columns 5, 6 and 7 are the types for l, k and j, matching the omega values below, whose
        // last argument is l, k and j in turn. For a c_2 centre with an oxygen as j and two
        // hydrogens, columns 5 to 7 read 11, 11, 10.
        inv(n, 5) = invtype(top, i, l);
        inv(n, 6) = invtype(top, i, k);
        inv(n, 7) = invtype(top, i, j);
        vi(n, 1) = omega(xyz, top.natoms, i, j, k, l);
        vi(n, 2) = omega(xyz, top.natoms, i, l, j, k);
        vi(n, 3) = omega(xyz, top.natoms, i, k, l, j);
    }
}

// Lists each pair a < b that is neither bonded nor 1-3. Pairs at 1-4 stay in: a chain 1-2-3-4
// yields just the pair 1 and 4. The 1-3 lists must already be up to date.
void cnonbond(topology& top, const double* xyz) {
    top.nnonbond = 0;
    auto nb = top.nbd();
    auto vn = top.vnbd();
    for (std::int64_t a = 1; a <= top.natoms; ++a)
        for (std::int64_t b = a + 1; b <= top.natoms; ++b) {
            if (in_list(top, top.atoms12, top.nxtnei12, a, b) ||
                in_list(top, top.atoms13, top.nxtnei13, a, b))
                continue;
            if (top.nnonbond == top.nnonbondmx)
                capacity_stop("<UFF<-cnonbond> Too many nonbonds",
                              "                nnonbondmx=", top.nnonbondmx);
            const std::int64_t n = ++top.nnonbond;
            nb(n, 1) = a;
            nb(n, 2) = b;
            vn(n, 1) = distance(xyz, a, b);
        }
}

// Distances are taken afresh from xyz, not from the values stored in the lists. The first zero
// length found ends the run, with the kind of term in the message.
void check_coincident(const topology& top, const double* xyz) {
    const auto check = [&](std::int64_t a, std::int64_t b, const char* what) {
        if (distance(xyz, a, b) < 1e-8)
            stop_run(fstr("(a,i6,a,i6,a,a,a)", "<UFF> atoms", a, " and", b, " coincide (", what,
                          " of zero length)"),
                     "ERROR: coincident atoms");
    };
    auto bnd = top.bnd();
    for (std::int64_t m = 1; m <= top.nbond; ++m)
        check(bnd(m, 1), bnd(m, 2), "a bond");
    auto ang = top.ang();
    for (std::int64_t m = 1; m <= top.nangle; ++m) {
        check(ang(m, 2), ang(m, 1), "an angle arm");
        check(ang(m, 2), ang(m, 3), "an angle arm");
    }
    auto nb = top.nbd();
    for (std::int64_t m = 1; m <= top.nnonbond; ++m)
        check(nb(m, 1), nb(m, 2), "a non-bonded pair");
}

// cbond has to come before cnonbond, which excludes pairs by the 1-3 lists made there.
void build_term_lists(topology& top, const double* xyz, const atom_types& types) {
    cbond(top);
    cangle(top, xyz, types);
    ctorsion(top, xyz);
    cinversion(top, xyz);
    cnonbond(top, xyz);
}

} // namespace qx::uff
