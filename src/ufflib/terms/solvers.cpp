// The Coulomb integrals of Slater s densities and the dense LU solver.
#include "ufflib/terms/solvers.hpp"

#include "ufflib/free_line.hpp"
#include "ufflib/terms/jab3s_polynomials.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"

#include <cmath>
#include <ostream>
#include <string>

namespace qx::uff {

namespace {

// 1 - e^(-2x) Q(x), Q(x) = 1 + q1 x + q2 x^2 + ...
double same_exponent(double z, double r, const double* q, std::size_t n) {
    // The quotient divides by r, so r must be nonzero. At r = 0 the bracket also vanishes, and the
    // finite limit is never formed here.
    const double x = z * r;
    double p = 1.0, xn = 1.0;
    // The leading 1 of Q is implied, so q[0] multiplies x to the first power: {11/8, 3/4, 1/6}
    // means 1 + 11/8 x + 3/4 x^2 + 1/6 x^3. A table that began with its constant term would shift
    // every power by one.
    for (std::size_t k = 0; k < n; ++k) {
        xn *= x;
        p += q[k] * xn;
    }
    return (1.0 - std::exp(-2.0 * x) * p) / r;
}
double same_exponent(double z, double r, std::initializer_list<double> q) {
    return same_exponent(z, r, q.begin(), q.size());
}

double ipow(double x, int n) {
    double p = 1.0;
    for (int k = 0; k < n; ++k)
        p *= x;
    return p;
}
template <std::size_t N> double polynomial(const jab3s::jab_term (&t)[N], double a, double b, double r) {
    double s = 0.0;
    for (const jab3s::jab_term& x : t)
        s += x.c * ipow(a, x.pa) * ipow(b, x.pb) * ipow(r, x.pr);
    return s;
}
// The pairs with a 3s orbital from their generated polynomials; k = na + nb + 3.
template <std::size_t NA, std::size_t NB, std::size_t NQ>
double jab3s_pair(const jab3s::jab_term (&pa)[NA], const jab3s::jab_term (&pb)[NB], const double (&q)[NQ],
                  int k, double za, double zb, double r, bool ldiff) {
    if (!ldiff) return same_exponent(za, r, q, NQ);
    // d is zero for equal exponents and is divided by below, so the caller's ldiff must be false
    // in that case. Close but unequal exponents make the two exponential terms nearly cancel
    // before they are divided by a tiny power of d.
    const double d = za * za - zb * zb;
    return 1.0 / r + (std::exp(-2.0 * za * r) * polynomial(pa, za, zb, r) +
                      std::exp(-2.0 * zb * r) * polynomial(pb, za, zb, r)) /
                         (r * ipow(d, k));
}

double jab00(double za, double zb, double r, bool ldiff) {
    if (!ldiff) return same_exponent(za, r, {11.0 / 8.0, 3.0 / 4.0, 1.0 / 6.0});
    const double a2 = za * za, b2 = zb * zb, a3 = a2 * za, b3 = b2 * zb, a4 = a2 * a2, b4 = b2 * b2;
    const double a6 = a4 * a2, b6 = b4 * b2;
    const double d = a2 - b2;
    // pb is -pa with za and zb exchanged. At r = 0 the two must add up to -d^3, so that they
    // cancel the 1/r term. With za = 2 and zb = 1, d is 3, pa is 1 - 12 = -11 and pb is -64 + 48 =
    // -16, and their sum is -27. This is a quick check after any edit of the coefficients.
    const double pa = b6 - 3.0 * a2 * b4 + r * (za * b6 - a3 * b4);
    const double pb = -a6 + 3.0 * a4 * b2 + r * (a4 * b3 - a6 * zb);
    return 1.0 / r + (std::exp(-2.0 * za * r) * pa + std::exp(-2.0 * zb * r) * pb) / (r * std::pow(d, 3));
}

// Unlike the pairs of equal class, this formula is not symmetric: za must belong to the class 0
// orbital and zb to the class 2 one, which the ordering in jab ensures.
double jab02(double za, double zb, double r, bool ldiff) {
    if (!ldiff) return same_exponent(za, r, {25.0 / 16.0, 9.0 / 8.0, 23.0 / 48.0, 1.0 / 8.0, 1.0 / 60.0});
    auto p = [](double x, int n) { return std::pow(x, n); };
    const double a = za, b = zb, r2 = r * r, r3 = r2 * r;
    const double pa =
        p(b, 10) - 5 * p(a, 2) * p(b, 8) - 4 * p(a, 4) * p(b, 6) + r * (a * p(b, 10) - p(a, 5) * p(b, 6));
    const double pb =
        -p(a, 10) + 5 * p(a, 8) * p(b, 2) - 10 * p(a, 6) * p(b, 4) + 14 * p(a, 4) * p(b, 6) +
        r * (-1.5 * p(a, 10) * b + 7.5 * p(a, 8) * p(b, 3) - 16.5 * p(a, 6) * p(b, 5) +
             10.5 * p(a, 4) * p(b, 7)) +
        r2 * (-p(a, 10) * p(b, 2) + 5 * p(a, 8) * p(b, 4) - 7 * p(a, 6) * p(b, 6) + 3 * p(a, 4) * p(b, 8)) +
        r3 * (-p(a, 10) * p(b, 3) / 3.0 + p(a, 8) * p(b, 5) - p(a, 6) * p(b, 7) + p(a, 4) * p(b, 9) / 3.0);
    const double d = a * a - b * b;
    return 1.0 / r + (std::exp(-2.0 * a * r) * pa + std::exp(-2.0 * b * r) * pb) / (r * std::pow(d, 5));
}

// The 2s-2s polynomial A(za, zb); B(za, zb) = -A(zb, za).
double poly22(double a, double b, double r) {
    auto p = [](double x, int n) { return std::pow(x, n); };
    const double r2 = r * r, r3 = r2 * r;
    return p(b, 14) - 7 * p(a, 2) * p(b, 12) + 21 * p(a, 4) * p(b, 10) - 65 * p(a, 6) * p(b, 8) -
           30 * p(a, 8) * p(b, 6) +
           r * (1.5 * a * p(b, 14) - 10.5 * p(a, 3) * p(b, 12) + 38.5 * p(a, 5) * p(b, 10) -
                11.5 * p(a, 7) * p(b, 8) - 18 * p(a, 9) * p(b, 6)) +
           r2 * (p(a, 2) * p(b, 14) - 7 * p(a, 4) * p(b, 12) + 7 * p(a, 6) * p(b, 10) +
                 3 * p(a, 8) * p(b, 8) - 4 * p(a, 10) * p(b, 6)) +
           r3 * (p(a, 3) * p(b, 14) / 3.0 - 2.0 / 3.0 * p(a, 5) * p(b, 12) + 2.0 / 3.0 * p(a, 9) * p(b, 8) -
                 p(a, 11) * p(b, 6) / 3.0);
}

double jab22(double za, double zb, double r, bool ldiff) {
    if (!ldiff)
        return same_exponent(
            za, r,
            {419.0 / 256.0, 163.0 / 128.0, 119.0 / 192.0, 5.0 / 24.0, 1.0 / 20.0, 1.0 / 120.0, 1.0 / 1260.0});
    const double d = za * za - zb * zb;
    // The second term is subtracted because B is the negated polynomial with its arguments
    // swapped, so one function serves both exponentials and the result stays symmetric in za and
    // zb.
    return 1.0 / r +
           (std::exp(-2.0 * za * r) * poly22(za, zb, r) - std::exp(-2.0 * zb * r) * poly22(zb, za, r)) /
               (r * std::pow(d, 7));
}

// A plain stop: the two lines and no stop text of its own.
[[noreturn]] void invalid_class(const std::string& which, std::int64_t c) {
    stop_run(free_line("<UFF<-qeq<-Jab>: Invalid " + which + " !") +
             free_line("                 " + which + "=", c));
}

} // namespace

double jab(double za, double zb, double r, std::int64_t na, std::int64_t nb, bool ldiff) {
    // Ordering the classes leaves one formula per unordered pair. The exponents must move with
    // them: a call with classes (2, 0) and exponents (z1, z2) goes on as (0, 2) with (z2, z1).
    // When ldiff is false, the exponent used after a swap is therefore the one passed as zb.
    if (na > nb) {
        std::swap(na, nb);
        std::swap(za, zb);
    }
    if (nb == 0) return jab00(za, zb, r, ldiff);
    if (nb == 2) {
        if (na == 0) return jab02(za, zb, r, ldiff);
        if (na == 2) return jab22(za, zb, r, ldiff);
        invalid_class("na", na);
    }
    if (nb == 4) {
        if (na == 0) return jab3s_pair(jab3s::a04, jab3s::b04, jab3s::q04, 7, za, zb, r, ldiff);
        if (na == 2) return jab3s_pair(jab3s::a24, jab3s::b24, jab3s::q24, 9, za, zb, r, ldiff);
        if (na == 4) return jab3s_pair(jab3s::a44, jab3s::b44, jab3s::q44, 11, za, zb, r, ldiff);
        invalid_class("na", na);
    }
    invalid_class("nb", nb);
}

void ludcmp(double* a, std::int64_t n, std::int64_t np, std::vector<std::int64_t>& pivot, double& d,
            std::ostream& out) {
    d = 1.0;
    if (n <= 0) return;
    // Indices are 1-based over column-major storage: with np = 3, e(2, 1) is a[1] and e(1, 2) is
    // a[3].
    auto e = [&](std::int64_t i, std::int64_t j) -> double& { return a[(j - 1) * np + (i - 1)]; };
    std::vector<double> scale(static_cast<std::size_t>(n));
    pivot.assign(static_cast<std::size_t>(n), 0);
    for (std::int64_t i = 1; i <= n; ++i) {
        double big = 0.0;
        for (std::int64_t j = 1; j <= n; ++j)
            big = std::max(big, std::abs(e(i, j)));
        if (big == 0.0) out << free_line("<UFF<-...<-lu> singular matrix in ludcmp");
        // The reciprocal of each row's largest magnitude lets pivots be compared as if every row
        // had been normalised. Rows (1, 1000) and (1, 1) have equal first entries, but their
        // merits are 0.001 and 1, so the second row is chosen. The matrix itself is not scaled.
        scale[static_cast<std::size_t>(i - 1)] = 1.0 / big;
    }
    for (std::int64_t j = 1; j <= n; ++j) {
        // Entries above the diagonal come first, top to bottom, since each one needs the finished
        // entries above it in the same column. L has an implied unit diagonal, so no division
        // occurs here.
        for (std::int64_t i = 1; i < j; ++i) {
            double s = e(i, j);
            for (std::int64_t k = 1; k < i; ++k)
                s -= e(i, k) * e(k, j);
            e(i, j) = s;
        }
        double best = 0.0;
        std::int64_t p = j;
        for (std::int64_t i = j; i <= n; ++i) {
            double s = e(i, j);
            for (std::int64_t k = 1; k < j; ++k)
                s -= e(i, k) * e(k, j);
            e(i, j) = s;
            const double merit = scale[static_cast<std::size_t>(i - 1)] * std::abs(s);
            // With >= a tie goes to the lower row. Changing it to > would alter the pivot order
            // and thus the rounding of the results.
            if (merit >= best) {
                best = merit;
                p = i;
            }
        }
        if (p != j) {
            // The whole row is exchanged, including the multipliers already stored left of column
            // j, which keeps L consistent with the recorded interchanges.
            for (std::int64_t k = 1; k <= n; ++k)
                std::swap(e(p, k), e(j, k));
            // Only row p needs a new scale, as row j takes no further part in the pivot search.
            scale[static_cast<std::size_t>(p - 1)] = scale[static_cast<std::size_t>(j - 1)];
            d = -d;
        }
        pivot[static_cast<std::size_t>(j - 1)] = p;
        // A vanishing pivot is replaced by a tiny number so that the divisions below and in lubksb
        // do not divide by zero. A singular matrix then yields very large solution entries instead
        // of an error status.
        if (e(j, j) == 0.0) e(j, j) = 1e-20;
        if (j < n)
            for (std::int64_t i = j + 1; i <= n; ++i)
                e(i, j) /= e(j, j);
    }
}

void lubksb(const double* a, std::int64_t n, std::int64_t np, const std::vector<std::int64_t>& pivot,
            double* b) {
    auto e = [&](std::int64_t i, std::int64_t j) { return a[(j - 1) * np + (i - 1)]; };
    // Zero means that no nonzero right-hand entry has been met yet. Until then the subtraction
    // loop is skipped, which saves work when b starts with zeros.
    std::int64_t first = 0;
    for (std::int64_t i = 1; i <= n; ++i) {
        const std::int64_t p = pivot[static_cast<std::size_t>(i - 1)];
        // The interchanges are undone on the fly, in the order in which ludcmp made them. b[p - 1]
        // is saved before it is overwritten, and works when p equals i too.
        double s = b[p - 1];
        b[p - 1] = b[i - 1];
        if (first != 0)
            for (std::int64_t j = first; j < i; ++j)
                s -= e(i, j) * b[j - 1];
        else if (s != 0.0)
            first = i;
        b[i - 1] = s;
    }
    // Back substitution needs the later unknowns first, hence the descending order; only U has a
    // stored diagonal to divide by.
    for (std::int64_t i = n; i >= 1; --i) {
        double s = b[i - 1];
        for (std::int64_t j = i + 1; j <= n; ++j)
            s -= e(i, j) * b[j - 1];
        b[i - 1] = s / e(i, i);
    }
}

void lu(std::int64_t n, double* a, const double* b, double* x, std::ostream& out) {
    if (n <= 0) return;
    std::vector<std::int64_t> pivot;
    double d = 1.0;
    ludcmp(a, n, n, pivot, d, out);
    // lubksb works in place, so the right-hand side is copied to x and b itself stays intact.
    for (std::int64_t i = 0; i < n; ++i)
        x[i] = b[i];
    lubksb(a, n, n, pivot, x);
}

} // namespace qx::uff
