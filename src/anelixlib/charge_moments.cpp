/*
 * Moments of point charges are summed over a fixed table of exponent triples and printed beside
 * the moments of the density. The table is generated once, degree by degree, and its order ties
 * everything together: the sums, the printed labels and the caller's density moments all use the
 * same index. The population entry point computes the charge moments it needs and hands them to
 * the printing routine, which picks the order to show.
 */
#include "anelixlib/charge_moments.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

// The counter is the next free position from 0 and is advanced after use, so a sequence of calls
// fills the arrays without gaps. No bounds are tested here; koma does that before its first call.
void ijkput(std::span<int> ix, std::span<int> iy, std::span<int> iz, int i, int j, int k,
            std::int64_t& counter) {
    const auto at = std::size_t(counter++);
    ix[at] = i;
    iy[at] = j;
    iz[at] = k;
}

// Walks the partitions of n into i >= j >= k and writes the distinct arrangements of each. For n =
// 2, i = 2 leaves j = k = 0 and gives xx, yy, zz; i = 1 leaves j = 1, k = 0 and gives xy, xz, yz.
// The loop limits are n/3 and (n - i)/2 rounded up, below which the ordering could not hold.
void koma(int n, std::span<int> ix, std::span<int> iy, std::span<int> iz, std::int64_t dim) {
    if (dim < std::int64_t(n + 1) * (n + 2) / 2 ||
        std::int64_t(std::min({ix.size(), iy.size(), iz.size()})) < dim)
        quit(" dimension problem in <koma> ");
    std::int64_t c = 0;
    const auto put = [&](int a, int b, int d) { ijkput(ix, iy, iz, a, b, d, c); };
    // i >= j >= k, each distinct arrangement once: the largest exponent leads, x before y before z
    for (int i = n; i >= (n + 2) / 3; --i)
        for (int j = std::min(i, n - i); j >= (n - i + 1) / 2; --j) {
            const int k = n - i - j;
            // Equal exponents must be told apart first, or permuting them would enter the same
            // triple several times: one arrangement if all agree, three if two do, six otherwise.
            if (i == j && j == k) {
                put(i, i, i);
            } else if (i == j) {
                put(i, i, k), put(i, k, i), put(k, i, i);
            } else if (j == k) {
                put(i, j, j), put(j, i, j), put(j, j, i);
            } else {
                put(i, j, k), put(i, k, j), put(j, i, k), put(k, i, j), put(j, k, i), put(k, j, i);
            }
        }
}

const std::array<std::array<int, 3>, 35>& charge_moment_exponents() {
    // Built on the first call and shared afterwards. The degrees contribute 1 + 3 + 6 + 10 + 15 =
    // 35 triples, and scratch arrays of 15 hold the largest degree.
    static const std::array<std::array<int, 3>, 35> e = [] {
        std::array<std::array<int, 3>, 35> t{};
        std::size_t at = 0;
        for (int n = 0; n <= 4; ++n) {
            std::array<int, 15> ix{}, iy{}, iz{};
            koma(n, ix, iy, iz, 15);
            for (int m = 0; m < (n + 1) * (n + 2) / 2; ++m)
                t[at++] = {ix[std::size_t(m)], iy[std::size_t(m)], iz[std::size_t(m)]};
        }
        return t;
    }();
    return e;
}

namespace {
// A power with exponent 0 is 1, also for a zero base.
double ipow(double x, int n) {
    // Multiplying n times keeps the sign of a negative base for odd n.
    double r = 1.0;
    for (int k = 0; k < n; ++k)
        r *= x;
    return r;
}
} // namespace

// Accumulates into m without clearing it, so the caller must start from zeros or from moments to
// be added to. xyz needs three values for each entry of q.
void nucmom(double x0, double y0, double z0, std::span<const double> xyz, std::span<const double> q,
            std::array<double, 35>& m) {
    const auto& e = charge_moment_exponents();
    for (std::size_t i = 0; i < q.size(); ++i) {
        const double dx = xyz[3 * i] - x0, dy = xyz[3 * i + 1] - y0, dz = xyz[3 * i + 2] - z0;
        for (std::size_t k = 0; k < 35; ++k)
            m[k] += q[i] * ipow(dx, e[k][0]) * ipow(dy, e[k][1]) * ipow(dz, e[k][2]);
    }
}

double momnuc(int a, int b, int c, double x0, double y0, double z0, std::span<const double> xyz,
              std::span<const double> q) {
    double r = 0.0;
    for (std::size_t i = 0; i < q.size(); ++i)
        r += ipow(xyz[3 * i] - x0, a) * ipow(xyz[3 * i + 1] - y0, b) * ipow(xyz[3 * i + 2] - z0, c) * q[i];
    return r;
}

void fitmom(std::span<const double> density, std::span<const double> charges, std::string_view title,
            int lmax, std::int64_t npc, std::ostream& out) {
    // The labels follow the exponent table entry by entry; a change of the order in koma would put
    // wrong names on the printed values.
    static const char* labels[35] = {"",     "x",    "y",    "z",    "xx",   "yy",   "zz",   "xy",   "xz",
                                     "yz",   "xxx",  "yyy",  "zzz",  "xxy",  "xxz",  "yyx",  "yyz",  "zzx",
                                     "zzy",  "xyz",  "xxxx", "yyyy", "zzzz", "xxxy", "xxxz", "yyyx", "yyyz",
                                     "zzzx", "zzzy", "xxyy", "xxzz", "yyzz", "xxyz", "yyxz", "zzxy"};
    // Start and length of each order in the table: order 2 covers entries 4 to 9.
    static constexpr int first[5] = {0, 1, 4, 10, 20}, count[5] = {1, 3, 6, 10, 15};
    out << '\n';
    if (npc < 1) {
        out << " moments (from total density versus " << title << ")\n";
    } else {
        out << " moments (from total density versus " << title << '\n'
            << "                           excluding point charge contributions)\n";
    }
    out << fstr("(a,2f20.6)", " <charge> = ", density[0], charges[0]);
    // The table ends at the fourth order, so a larger lmax is cut back.
    if (lmax > 4) lmax = 4;
    for (int l = 1; l <= lmax; ++l) {
        // The sum of squares over an order decides whether it vanishes; 1e-12 corresponds to a
        // norm of 1e-6. Only the density is tested, so charge moments of a skipped order are not
        // shown.
        double ss = 0.0;
        for (int k = first[l]; k < first[l] + count[l]; ++k)
            ss += density[std::size_t(k)] * density[std::size_t(k)];
        if (ss <= 1e-12) continue;
        for (int k = first[l]; k < first[l] + count[l]; ++k)
            out << fstr("(a,a,a,2f20.6)", " <", (std::string(labels[k]) + "    ").substr(0, 4),
                        ">   = ", density[std::size_t(k)], charges[std::size_t(k)]);
        if (l == 4) out << std::string(72, '-') << "\n\n\n";
        // Higher orders are left out once one has been printed. If none passes the test, the
        // charge line stands alone.
        return;
    }
}

void mulmom(std::span<const double> q, std::span<const double> xyz, std::span<const double> density,
            std::int64_t npc, std::ostream& out) {
    std::array<double, 35> m{};
    const auto& e = charge_moment_exponents();
    // Ten entries reach through order 2, the limit passed on below, so the zeros left in m are not
    // printed and density needs only ten values.
    for (std::size_t k = 0; k < 10; ++k)
        m[k] = momnuc(e[k][0], e[k][1], e[k][2], 0.0, 0.0, 0.0, xyz, q);
    fitmom(density, m, "population analysis", 2, npc, out);
}

} // namespace qx
