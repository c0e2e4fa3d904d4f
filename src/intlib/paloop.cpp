/*
 * Builds matrices of one-electron integrals by walking the shell pairs i >= j of a basis. paloop
 * finds the operator of a keyword in op_table, then takes each pair through the symmetry weight,
 * the distance test, the primitive test, the kernel and storage. Magnetic operators leave that
 * path early and hand their block to the SAO transformation; spherical results pass through
 * lp2caoao first. tonly makes a similar walk for the kinetic energy alone, in Cartesian functions
 * and packed storage. Shells, functions and pairs count from 1, with pair number ij = i(i-1)/2 +
 * j. check_symmetry has to run before pair_weight, which indexes the symmetry tables without tests
 * of its own.
 */
#include "intlib/paloop.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "algebralib/lapack.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx {

// Forms d = tb^T s ta for one block, all matrices column-major with the second shell's functions
// running fastest. powb and powa are l + 1 of the two shells. The work array w is touched only
// when both sides are transformed and then needs ncb x na elements.
void lp2caoao(const double* s, std::int64_t ncb, std::int64_t nca, double* d, std::int64_t nb,
              std::int64_t na, std::int64_t powb, std::int64_t powa, const double* tb, const double* ta,
              double* w) {
    // Shells with l + 1 <= 2 (s and p) have as many spherical as Cartesian functions, so their
    // side is taken over as it stands and its matrix is not read. A d shell has l + 1 = 3 and goes
    // from 6 functions to 5.
    const bool trb = powb > 2, tra = powa > 2;
    if (!trb && !tra) {
        for (std::int64_t c = 0; c < na; ++c)
            std::copy_n(s + c * ncb, nb, d + c * nb);
    } else if (trb && !tra) {
        dgemm('t', 'n', nb, na, ncb, 1.0, tb, ncb, s, ncb, 0.0, d, nb);
    } else if (!trb) {
        // The second shell is untransformed here, so the result is written with leading dimension
        // ncb; this relies on nb == ncb.
        dgemm('n', 'n', ncb, na, nca, 1.0, s, ncb, ta, nca, 0.0, d, ncb);
    } else {
        // The first shell is transformed first, giving ncb x na in w; the second step then reduces
        // the rows to nb.
        dgemm('n', 'n', ncb, na, nca, 1.0, s, ncb, ta, nca, 0.0, w, ncb);
        dgemm('t', 'n', nb, na, ncb, 1.0, tb, ncb, w, ncb, 0.0, d, nb);
    }
}

namespace {

enum class op {
    overlap,
    kinetic,
    diplen,
    dipvel,
    angmom,
    qudlen,
    qudvelen,
    sfints,
    dipvelsy,
    angmomsy,
    nef,
    aaints,
    aalints
};

// One row of the operator table. The key is matched whole, so it must be exactly 8 characters,
// padded with blanks. kernel_comps is the number of blocks kernel() writes, which sizes the raw
// buffer in paloop; a value too small would let the kernel write past it.
struct op_entry {
    const char* key;
    op o;
    int kernel_comps;
    // the integrals change sign when the two functions are exchanged (the factor -i left out)
    bool antisymmetric;
};

// The sy and sfints entries run the same kernels as dipvel, angmom and diplen; they differ in
// paloop, which combines their three components with the caller's coefficients.
constexpr op_entry op_table[] = {{"overlap ", op::overlap, 1, false}, {"kinetic ", op::kinetic, 1, false},
                                 {"diplen  ", op::diplen, 3, false},  {"dipvel  ", op::dipvel, 3, true},
                                 {"angmom  ", op::angmom, 3, true},   {"qudlen  ", op::qudlen, 6, false},
                                 {"qudvelen", op::qudvelen, 6, true}, {"sfints  ", op::sfints, 3, false},
                                 {"dipvelsy", op::dipvelsy, 3, true}, {"angmomsy", op::angmomsy, 3, true},
                                 {"nef     ", op::nef, 3, false},     {"aaints  ", op::aaints, 1, false},
                                 {"aalints ", op::aalints, 1, true}};

// Full Cartesian blocks (first shell outer, second fastest; component after component) of one operator.
void kernel(op o, const shell& a, const shell& b, const paloop_input& in, double* out) {
    // Every kernel but the magnetic ones drops the primitive pairs past the exponent test or below the
    // prefactor floor exp(-thr); those that sum the triangle of a diagonal block test the doubled prefactor
    // of an off-diagonal pair, the antisymmetric ones sum all pairs undoubled. The field kernel's prefactor
    // is the Coulomb one.
    const primitive_screen t(in.thr, std::exp(-in.thr), true);
    const primitive_screen tfull(in.thr, std::exp(-in.thr), false);
    switch (o) {
    case op::overlap:
        overlap_kinetic_block(a, b, out, nullptr, t);
        break;
    case op::kinetic: {
        // The shared kernel delivers the overlap along with the kinetic energy; here the overlap
        // goes to scratch space and is dropped.
        std::vector<double> s(static_cast<std::size_t>(ncart(a.l) * ncart(b.l)));
        overlap_kinetic_block(a, b, s.data(), out, t);
        break;
    }
    case op::diplen:
    case op::sfints:
        multipole_block(a, b, in.origin, 1, out, t);
        break;
    case op::dipvel:
    case op::dipvelsy:
        gradient_block(a, b, out, tfull);
        break;
    case op::angmom:
    case op::angmomsy:
        // Angular momentum is always taken about the coordinate origin; in.origin has no effect on
        // it, unlike on the moment and quadrupole-velocity operators.
        angmom_block(a, b, {0.0, 0.0, 0.0}, out, tfull);
        break;
    case op::qudlen:
        multipole_block(a, b, in.origin, 2, out, t);
        break;
    case op::qudvelen:
        quadrupole_velocity_block(a, b, in.origin, out, tfull);
        break;
    case op::nef: {
        // field of the point charge Z_C (the further real) at the origin point; a negligible charge gives
        // zeros
        const std::size_t n = static_cast<std::size_t>(3 * ncart(a.l) * ncart(b.l));
        // The early exit must still clear all three blocks, because the caller stores the block of
        // this operator whatever its size.
        if (std::fabs(in.nef_extra) < 1e-10) {
            std::fill(out, out + n, 0.0);
            break;
        }
        field_block(a, b, in.origin, out, primitive_screen(in.thr, std::exp(-in.thr), true, true));
        for (std::size_t k = 0; k < n; ++k)
            out[k] *= in.nef_extra;
        break;
    }
    case op::aaints:
        magnetic_a2_block(a, b, in.field, in.field_origin, out);
        break;
    case op::aalints:
        magnetic_bl_block(a, b, in.field, in.field_origin, out);
        break;
    }
}

// Whether the operator's kernel keeps the block of two shells: some primitive pair must pass the exponent
// test mu |AB|^2 <= thr. The overlap, kinetic, derivative, angular-momentum and quadrupole-velocity kernels
// also drop a pair whose prefactor K = c_i c_j p^-3/2 exp(-mu |AB|^2) lies below exp(-thr); the overlap and
// kinetic kernels sum the triangle of a diagonal block, each off-diagonal pair doubled for its mirror, and
// test the doubled K. The magnetic kernels screen nothing and keep every block that has primitives.
bool kept_block(op o, const shell& a, const shell& b, double r2, double thr, bool same) {
    // These two operators ignore thr here, so a distant pair is kept as long as both shells have
    // primitives. The coarser distance test in paloop still applies to them beforehand.
    if (o == op::aaints || o == op::aalints) return !a.alpha.empty() && !b.alpha.empty();
    const bool prefactor = o == op::overlap || o == op::kinetic || o == op::dipvel || o == op::dipvelsy ||
                           o == op::angmom || o == op::angmomsy || o == op::qudvelen;
    // The loop limits and the doubling have to agree with what the kernel sums. On a diagonal
    // block an off-diagonal pair with 0.6 of the floor counts as 1.2 and keeps the block, whereas
    // the same value between two different shells does not.
    const bool triangle = same && (o == op::overlap || o == op::kinetic);
    const double floor = std::exp(-thr);
    for (std::size_t i = 0; i < a.alpha.size(); ++i)
        for (std::size_t j = 0; j < (triangle ? i + 1 : b.alpha.size()); ++j) {
            const double p = a.alpha[i] + b.alpha[j], e = a.alpha[i] * b.alpha[j] * r2 / p;
            if (e > thr) continue;
            // Moment operators are decided by the exponent test alone, although their kernel also
            // applies the floor. Such a block can therefore come out as zeros and still take up
            // room in sequential storage.
            if (!prefactor) return true;
            double k = a.contr[i] * b.contr[j] / (p * std::sqrt(p)) * std::exp(-e);
            if (triangle && j != i) k *= 2.0;
            // Written as a negated comparison so that a value equal to the floor keeps the block,
            // and so does a NaN, which then shows up in the result instead of vanishing as a
            // screened block.
            if (!(floor > std::abs(k))) return true;
        }
    return false;
}

// Prints and flushes the message but does not stop the run; both callers call quit right after it.
void no_monomials(const char* where) {
    fio::output_stream() << " QUIVRANEX has turned into TINKERANEX : nftdrv = 0 \n"
                         << " within <" << where << ">. check that ! \n";
    fio::output_stream().flush();
}

// The pair weight 1/count, or 0 when the pair is not the representative of its orbit.
double pair_weight(const paloop_symmetry& sym, std::int64_t i, std::int64_t j, std::int64_t ij,
                   bool check_rep) {
    // Without usable orbits no pair is left out and each gets 1/nop, or 1 when there is no
    // symmetry at all.
    if (sym.nop <= 1 || sym.orbit_size <= 1)
        return 1.0 / static_cast<double>(std::max<std::int64_t>(sym.nop, 1));
    // The stored representative of an orbit is its highest pair number, so a lower ij can be
    // rejected before the loop over the operations.
    if (check_rep && ij < sym.pairrep[static_cast<std::size_t>(ij - 1)]) return 0.0;
    std::int64_t cnt = 1;
    // Operation 1 is taken as the identity, already counted in cnt = 1. The others map both
    // shells, and the images are swapped if needed so that the larger comes first, as the pair
    // number requires.
    for (std::int64_t k = 2; k <= sym.nop; ++k) {
        std::int64_t gi = sym.image[static_cast<std::size_t>((i - 1) * sym.ldimage + k - 1)];
        std::int64_t gj = sym.image[static_cast<std::size_t>((j - 1) * sym.ldimage + k - 1)];
        if (gi < gj) std::swap(gi, gj);
        const std::int64_t g = gi * (gi - 1) / 2 + gj;
        // An image with a higher number means this pair is not the representative. For pair (3,2),
        // ij = 5; an operation taking it to (2,4) gives, after the swap, 4*3/2 + 2 = 8 > 5, so the
        // weight is 0.
        if (g > ij) return 0.0;
        if (g == ij) ++cnt;
    }
    // cnt is the number of operations that map the pair onto itself. With nop = 4 and one further
    // operation besides the identity doing so, cnt = 2 and the weight is 1/2.
    return 1.0 / static_cast<double>(cnt);
}

// Makes sure that the lookups in pair_weight and in the shell loops stay inside the tables. With
// nop <= 1 the tables are not read, so they may be empty.
void check_symmetry(const paloop_symmetry& sym, std::int64_t nshell) {
    if (sym.nop <= 1) return;
    const auto ns = static_cast<std::size_t>(nshell);
    if (sym.ldimage < sym.nop || sym.image.size() < static_cast<std::size_t>(sym.ldimage) * ns ||
        sym.shellrep.size() < ns || sym.pairrep.size() < ns * (ns + 1) / 2)
        quit("symmetry tables of the operator loop do not match the basis");
    // The whole image table is tested, including any entries between nop and ldimage, so padding
    // must hold valid shell numbers too.
    for (auto s : sym.image)
        if (s < 1 || s > nshell) quit("symmetry tables of the operator loop do not match the basis");
}

} // namespace

// Computes the integrals of one operator into r, which holds ncomp columns of length ld. Storage 0
// is the packed lower triangle of the whole matrix; storage 1 puts the blocks of the kept pairs
// one after another and records the start of each in offsets. count returns the values stored per
// column and stays 0 for the magnetic operators.
void paloop(std::string_view keyword, std::vector<double>& r, std::int64_t ld, std::int64_t ncomp,
            const basis_view& basis, const paloop_symmetry& sym, const paloop_input& in,
            std::vector<std::int64_t>& offsets, std::int64_t& count) {
    const std::string key = pad_to(keyword.substr(0, std::min<std::size_t>(keyword.size(), 8)), 8);
    const op_entry* entry = nullptr;
    // A keyword longer than 8 characters is accepted only if the rest is blank; otherwise a longer
    // name would match on its first 8 characters.
    if (keyword.size() <= 8 || trim_right(keyword.substr(8)).empty())
        for (const auto& e : op_table)
            if (key == e.key) entry = &e;
    if (entry == nullptr) quit("error in paloop: unknown integral type " + key);
    const op o = entry->o;
    const bool magnetic = o == op::aaints || o == op::aalints;
    const bool combined = o == op::sfints || o == op::dipvelsy || o == op::angmomsy;
    // The exchange sign handed to the SAO transformation; it has to agree with the antisymmetric
    // flag of the magnetic entries in op_table.
    const double tsign = o == op::aalints ? -1.0 : 1.0;
    if (in.storage != 0 && in.storage != 1) quit(" paloop complains about ipack ");

    const auto nshell = static_cast<std::int64_t>(basis.shells.size());
    const std::int64_t lmax = basis.max_l + 1; // largest shell type l + 1
    if (lmax < 1) {
        no_monomials("paloop");
        quit("fatal error in paloop.");
    }
    // fixed work storage is never overrun: the component count and the result length are checked
    const std::int64_t avail = combined ? in.ncomb : entry->kernel_comps;
    if (ncomp < 1 || ncomp > avail)
        quit("paloop: " + std::to_string(ncomp) + " components asked for " + key + ", which gives " +
             std::to_string(avail));
    if (combined && static_cast<std::int64_t>(in.q.size()) < 3 * in.ncomb)
        quit("paloop: combination record shorter than 3 x " + std::to_string(in.ncomb));
    if (ld < 0 || static_cast<std::int64_t>(r.size()) < ld * ncomp)
        quit("paloop: result array shorter than ld x ncomp");
    if (magnetic && in.sao == nullptr) quit("paloop: " + key + " needs the SAO transformation");
    if (basis.shell2atom.size() < basis.shells.size() || basis.shell2cart.size() < basis.shells.size() ||
        basis.min_alpha.size() < basis.shells.size())
        quit("paloop: shell records incomplete");
    check_symmetry(sym, nshell);

    std::vector<std::int64_t> sphoff, sph_first(static_cast<std::size_t>(nshell) + 1, 0);
    std::vector<double> sphtab;
    if (in.spherical && !magnetic) sphtab = sphtrn_full(lmax, sphoff);
    // Running sum of 2l + 1, giving the number of spherical functions before each shell. Shells
    // with l = 0, 1, 2 give 0, 1, 4 and a total of 9, so the packed triangle needs 45 elements.
    for (std::int64_t s = 0; s < nshell; ++s)
        sph_first[static_cast<std::size_t>(s + 1)] =
            sph_first[static_cast<std::size_t>(s)] + 2 * basis.shells[static_cast<std::size_t>(s)].l + 1;
    const std::int64_t nfun = in.spherical ? sph_first.back() : basis.ncart;
    if (!magnetic && in.storage == 0 && ld < nfun * (nfun + 1) / 2)
        quit("paloop: result column shorter than the packed triangle of " + std::to_string(nfun) +
             " functions");
    // offsets only grows. Pairs that are skipped leave their entry as it was, so an entry by
    // itself does not tell that a block was stored.
    if (in.storage == 1 && static_cast<std::int64_t>(offsets.size()) < nshell * (nshell + 1) / 2)
        offsets.resize(static_cast<std::size_t>(nshell * (nshell + 1) / 2), 0);

    // Skipped pairs write nothing, so in packed storage this clearing is what makes their elements
    // zero.
    std::fill(r.begin(), r.begin() + ld * ncomp, 0.0);
    count = 0;
    const int kc = entry->kernel_comps;
    const double mirror = entry->antisymmetric ? -1.0 : 1.0;
    std::vector<double> raw, blk, full, t2, work, tri;
    const double dnop = static_cast<double>(std::max<std::int64_t>(sym.nop, 1));

    for (std::int64_t i = 1; i <= nshell; ++i) {
        // A shell that is not the highest of its orbit cannot be the first shell of a
        // representative pair, so its whole row is passed over.
        if (sym.nop > 1 && i < sym.shellrep[static_cast<std::size_t>(i - 1)]) continue;
        const shell& A = basis.shells[static_cast<std::size_t>(i - 1)];
        for (std::int64_t j = 1; j <= i; ++j) {
            const std::int64_t ij = i * (i - 1) / 2 + j;
            // In sequential storage the pairrep table is not consulted, and the image loop alone
            // finds the representatives.
            const double w = pair_weight(sym, i, j, ij, in.storage == 0);
            if (w == 0.0) continue;
            const shell& B = basis.shells[static_cast<std::size_t>(j - 1)];
            const double d[3] = {A.O[0] - B.O[0], A.O[1] - B.O[1], A.O[2] - B.O[2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const double ea = in.screen.empty() ? basis.min_alpha[static_cast<std::size_t>(i - 1)]
                                                : in.screen[static_cast<std::size_t>(i - 1)];
            const double eb = in.screen.empty() ? basis.min_alpha[static_cast<std::size_t>(j - 1)]
                                                : in.screen[static_cast<std::size_t>(j - 1)];
            // Cheap test ahead of the primitive loops. mu = ea eb/(ea + eb) grows with either
            // exponent, so if the smallest exponents already exceed thr, every primitive pair
            // does. A caller's screen array replaces these minima and needs one entry per shell.
            // The sum is tested first to avoid dividing by zero.
            if (ea + eb > 0.0 && ea * eb * r2 / (ea + eb) > in.thr) continue;
            const bool same = i == j;
            // the field kernel stores every block it is called for
            if (o != op::nef && !kept_block(o, A, B, r2, in.thr, same)) continue;
            const std::int64_t na = ncart(A.l), nb = ncart(B.l), nab = na * nb;
            raw.assign(static_cast<std::size_t>(kc * nab), 0.0);
            kernel(o, A, B, in, raw.data());
            // the components to store, full rectangles
            blk.assign(static_cast<std::size_t>(ncomp * nab), 0.0);
            if (combined) {
                // Each column of q holds three coefficients, one per kernel component. The factor
                // nop works against the weight applied at storage: with weight 1/nop the product
                // is 1, with weight 1/cnt it is nop/cnt.
                dgemm('n', 'n', nab, ncomp, 3, dnop, raw.data(), nab, in.q.data(), 3, 0.0, blk.data(), nab);
            } else {
                std::copy_n(raw.begin(), ncomp * nab, blk.begin());
            }
            const std::int64_t ra = basis.shell2cart[static_cast<std::size_t>(i - 1)];
            const std::int64_t rb = basis.shell2cart[static_cast<std::size_t>(j - 1)];
            if (magnetic) {
                // Packs the block row by row, the lower triangle only for a diagonal pair. The
                // weight w is not applied here; for magnetic operators it serves only to pick the
                // pairs.
                tri.clear();
                for (std::int64_t a = 0; a < na; ++a)
                    for (std::int64_t b = 0; b < (same ? a + 1 : nb); ++b)
                        tri.push_back(blk[static_cast<std::size_t>(a * nb + b)]);
                in.sao->saoijsh_signed(r, tri.data(), ra, ra + na - 1, rb, rb + nb - 1, same, 1.0, tsign);
                continue;
            }
            if (!in.spherical) {
                const std::int64_t nval = same ? na * (na + 1) / 2 : nab;
                if (in.storage == 1) {
                    // Tested before anything of this block is written; count is the same for every
                    // column, so one test covers all components.
                    if (count + nval > ld) quit("paloop: result column too short for the sequential blocks");
                    offsets[static_cast<std::size_t>(ij - 1)] = count;
                }
                for (std::int64_t c = 0; c < ncomp; ++c) {
                    double* col = r.data() + c * ld;
                    const double* bc = blk.data() + c * nab;
                    std::int64_t e = 0;
                    for (std::int64_t a = 0; a < na; ++a)
                        for (std::int64_t b = 0; b < (same ? a + 1 : nb); ++b, ++e) {
                            const double v = w * bc[a * nb + b];
                            if (in.storage == 1) {
                                col[count + e] = v;
                            } else {
                                const std::int64_t I = ra + a, J = rb + b;
                                col[I * (I - 1) / 2 + J - 1] = v;
                            }
                        }
                }
                // Advanced only after all components are stored, so a block starts at the same
                // place in every column.
                count += nval;
                continue;
            }
            // spherical: T (nb x na, column a = row a of the block), transformed to (2lb+1) x (2la+1)
            const std::int64_t sa = 2 * A.l + 1, sb = 2 * B.l + 1;
            const std::int64_t nval = same ? sa * (sa + 1) / 2 : sa * sb;
            if (in.storage == 1) {
                if (count + nval > ld) quit("paloop: result column too short for the sequential blocks");
                offsets[static_cast<std::size_t>(ij - 1)] = count;
            }
            // The transformation needs the full rectangle, even for a diagonal block of which only
            // the triangle is stored afterwards.
            full.assign(static_cast<std::size_t>(nab), 0.0);
            t2.assign(static_cast<std::size_t>(sa * sb), 0.0);
            work.assign(static_cast<std::size_t>(nb * sa), 0.0);
            const double* ta = sphtab.data() + sphoff[static_cast<std::size_t>(A.l)];
            const double* tbm = sphtab.data() + sphoff[static_cast<std::size_t>(B.l)];
            const std::int64_t fa = sph_first[static_cast<std::size_t>(i - 1)] + 1;
            const std::int64_t fb = sph_first[static_cast<std::size_t>(j - 1)] + 1;
            for (std::int64_t c = 0; c < ncomp; ++c) {
                const double* bc = blk.data() + c * nab;
                for (std::int64_t a = 0; a < na; ++a)
                    for (std::int64_t b = 0; b < nb; ++b) {
                        // a diagonal block is its lower triangle mirrored, with the sign of the operator's
                        // exchange symmetry
                        const double v = same && b > a ? mirror * bc[b * nb + a] : bc[a * nb + b];
                        full[static_cast<std::size_t>(a * nb + b)] = w * v;
                    }
                // Stored with the second shell fastest, the block is an nb x na column-major
                // matrix, hence the second shell's sizes and table come first in the arguments.
                lp2caoao(full.data(), nb, na, t2.data(), sb, sa, B.l + 1, A.l + 1, tbm, ta, work.data());
                double* col = r.data() + c * ld;
                std::int64_t e = 0;
                for (std::int64_t a = 0; a < sa; ++a)
                    for (std::int64_t b = 0; b < (same ? a + 1 : sb); ++b, ++e) {
                        const double v = t2[static_cast<std::size_t>(a * sb + b)];
                        if (in.storage == 1) {
                            col[count + e] = v;
                        } else {
                            const std::int64_t I = fa + a, J = fb + b;
                            col[I * (I - 1) / 2 + J - 1] = v;
                        }
                    }
            }
            count += nval;
        }
    }
}

// Fills k with the packed lower triangle of the kinetic energy in Cartesian functions, each pair
// scaled by its symmetry weight. k is enlarged if too short but not cut back, and all of it is
// cleared, so pairs left out remain zero.
void tonly(std::vector<double>& k, const basis_view& basis, const paloop_symmetry& sym, double thr,
           const std::vector<double>& screen) {
    const auto nshell = static_cast<std::int64_t>(basis.shells.size());
    const std::int64_t lmax = basis.max_l + 1;
    if (lmax < 1) {
        no_monomials("tonly");
        quit("fatal error in routine tonly.");
    }
    check_symmetry(sym, nshell);
    // Every shell meets itself as the column shell of its diagonal pair, so a shell beyond the factor
    // tables stops the run whatever its place in the basis.
    for (const shell& s : basis.shells)
        if (s.l + 1 > 10) quit("stint not set up for ljt>10!");
    const std::int64_t n = basis.ncart;
    if (static_cast<std::int64_t>(k.size()) < n * (n + 1) / 2)
        k.resize(static_cast<std::size_t>(n * (n + 1) / 2));
    std::fill(k.begin(), k.end(), 0.0);
    std::vector<double> s, t;
    for (std::int64_t i = 1; i <= nshell; ++i) {
        if (sym.nop > 1 && i < sym.shellrep[static_cast<std::size_t>(i - 1)]) continue;
        const shell& A = basis.shells[static_cast<std::size_t>(i - 1)];
        for (std::int64_t j = 1; j <= i; ++j) {
            const std::int64_t ij = i * (i - 1) / 2 + j;
            const double w = pair_weight(sym, i, j, ij, true);
            if (w == 0.0) continue;
            const shell& B = basis.shells[static_cast<std::size_t>(j - 1)];
            // Only pairs on different atoms go through the distance test; on one atom the pair is
            // always computed.
            if (basis.shell2atom[static_cast<std::size_t>(i - 1)] !=
                basis.shell2atom[static_cast<std::size_t>(j - 1)]) {
                const double d[3] = {A.O[0] - B.O[0], A.O[1] - B.O[1], A.O[2] - B.O[2]};
                const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                const double ea = screen.empty() ? basis.min_alpha[static_cast<std::size_t>(i - 1)]
                                                 : screen[static_cast<std::size_t>(i - 1)];
                const double eb = screen.empty() ? basis.min_alpha[static_cast<std::size_t>(j - 1)]
                                                 : screen[static_cast<std::size_t>(j - 1)];
                if (ea * eb * r2 / (ea + eb) > thr) continue;
            }
            const std::int64_t na = ncart(A.l), nb = ncart(B.l);
            s.assign(static_cast<std::size_t>(na * nb), 0.0);
            t.assign(s.size(), 0.0);
            // a primitive pair goes when its kinetic scale mu F falls below exp(-thr), F doubled for an
            // off-diagonal pair of a diagonal block, which stands for its mirror too
            overlap_kinetic_block(A, B, s.data(), t.data(),
                                  primitive_screen(thr, std::exp(-thr), true, false, true));
            const std::int64_t ra = basis.shell2cart[static_cast<std::size_t>(i - 1)];
            const std::int64_t rb = basis.shell2cart[static_cast<std::size_t>(j - 1)];
            for (std::int64_t a = 0; a < na; ++a)
                for (std::int64_t b = 0; b < (i == j ? a + 1 : nb); ++b) {
                    const std::int64_t I = ra + a, J = rb + b;
                    // Assigned, not added: each element belongs to exactly one shell pair,
                    // provided the Cartesian ranges of the shells do not overlap.
                    k[static_cast<std::size_t>(I * (I - 1) / 2 + J - 1)] =
                        w * t[static_cast<std::size_t>(a * nb + b)];
                }
        }
    }
}

} // namespace qx
