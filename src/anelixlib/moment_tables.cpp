// The printer of one moment table and the derived scalars.
#include <cmath>
#include <ostream>

#include "anelixlib/moments.hpp"
#include "anelixlib/multipole_integrals.hpp"
#include "utilib/constants.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/monom.hpp"
#include "utilmod/result_groups.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
// Converts a signed component number to an index; a negative value would wrap to a huge one, so it
// must be 0 or more.
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

// Three characters per component for the 20 components of orders 0 to 3, cut out by position, so
// the blanks count: component 4 starts at character 12 and reads " xx", component 19 reads "xyz".
constexpr std::string_view short_labels = "     x  y  z xx yy zz xy xz yzxxxyyyzzzxxyxxzxyyyyzxzzyzzxyz";

// Orders 0 to 6 have a fixed title; above that the name is built from 2^L, so L = 7 gives
// "128-pole moment".
std::string order_title(i64 L) {
    static const char* const titles[] = {"      charge      ",         "   dipole moment  ",
                                         " quadrupole moment",         " octopole moment ",
                                         " hexadecapole moment ",      " triacontadipole moment ",
                                         " hexacontatetrapole moment "};
    if (L <= 6) return fstr("(20x,a)", titles[L]);
    return fstr("(20x,i5,a)", i64(1) << L, "-pole moment ");
}

// For a diagonal tensor (0, 0, 3) third is 1 and the result is sqrt(13.5 - 4.5) = 3, that is zz -
// xx. An isotropic tensor gives 0, where rounding may leave a tiny negative number; the absolute
// value keeps the root real.
double anisotropy_of(const double* q, double third) {
    return std::sqrt(std::abs(1.5 * (q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) +
                              3.0 * (q[3] * q[3] + q[4] * q[4] + q[5] * q[5]) - 4.5 * third * third));
}

} // namespace

void scprop(const double* v, double& out1, double& out2, i64 n) {
    // The dipole branch leaves out2 untouched, which is why printmtp hands it a dummy there.
    if (n == 3) {
        out1 = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return;
    }
    out1 = (v[0] + v[1] + v[2]) / 3.0;
    out2 = anisotropy_of(v, out1);
}

void printmtp(const double* table, i64 s, i64 nord, i64 mxcomp, bool sites, const double* total,
              std::string_view control, bool result_groups, std::string_view program, std::ostream& out) {
    // mxcomp is the column length of table; were it shorter than the component count, rows of one
    // column would run into the next.
    if (mxcomp < moment_components(nord)) quit("Error in printmtp: mxcomp too small");
    const auto& ix = moment_monomial_list().ix;
    const auto& iy = moment_monomial_list().iy;
    const auto& iz = moment_monomial_list().iz;
    double dip = 0.0, third = 0.0, aniso = 0.0, unused = 0.0;
    // Both scalars come from the totals. Their conditions match the L = 1 and L = 2 blocks below,
    // so neither is printed without having been computed.
    if (nord >= 2) scprop(total + 1, dip, unused, 3);
    if (nord >= 3) scprop(total + 4, third, aniso, 6);
    // k counts components from 0, c counts columns from 1.
    const auto col = [&](i64 k, i64 c) { return table[z((c - 1) * mxcomp + k)]; };
    out << lstr();
    out << fstr("(14x,a)", sites ? "nuc           elec       ->  sum     point charges -> total"
                                 : "nuc           elec       ->  total");
    const std::string dashes(78, '-');
    for (i64 L = 0; L < nord; ++L) {
        if (L > 0) out << lstr();
        out << fstr("(1x,a)", dashes) << order_title(L) << fstr("(1x,a)", dashes);
        for (i64 k = moment_components(L); k < moment_components(L + 1); ++k) {
            std::string label;
            if (k < 20) {
                label = std::string(short_labels.substr(z(3 * k), 3));
            } else if (L <= 8) {
                label = fstr("(a1,i1,a1,i1,a1,i1)", "x", ix[z(k)], "y", iy[z(k)], "z", iz[z(k)]);
                label = label.substr(0, 6);
            } else {
                label = fstr("(a1,i2,a1,i2,a1,i2)", "x", ix[z(k)], "y", iy[z(k)], "z", iz[z(k)]);
                label = pad_to(label.substr(0, 9), 12);
            }
            // The electronic column holds positive electron numbers, hence the minus sign in
            // print.
            const double N = col(k, 1), E1 = col(k, 2);
            if (sites)
                out << fstr("(1x,a,5f15.6)", label, N, -E1, N - E1, col(k, 5), total[z(k)]);
            else
                out << fstr("(1x,a,3f15.6)", label, N, -E1, total[z(k)]);
        }
        if (L == 0) {
            if (result_groups) {
                i64 icntrl = file_utils::getunit(trim_right(control)), itmp = file_utils::getunit("tmp.output");
                wrtchrg(total[0], itmp, icntrl, control, program);
                file_utils::releaseunit(itmp);
                file_utils::releaseunit(icntrl);
            }
            // Column 3, the second density set, appears only here, as its order 0 value.
            if (s > 1) out << fstr("(1x,a,30x,f15.6)", "a-b", col(0, 3));
        } else if (L == 1) {
            out << lstr();
            out << fstr("(2x,a,f10.4,a,f10.4,a)", " | dipole moment | = ", dip,
                        " a.u. = ", dip * debye_per_au_moments, " debye ");
            // The Buckingham table passes through here too; its orders 0 and 1 are plain copies,
            // so it hands over the same charge and dipole.
            if (result_groups) {
                const double d[3] = {total[1], total[2], total[3]};
                wrtdip(d, control, program);
            }
        } else if (L == 2) {
            out << lstr();
            out << fstr("(a,f15.6)", "     1/3  trace=", third) << fstr("(a,f15.6)", "     anisotropy=", aniso);
        }
    }
}

} // namespace qx
