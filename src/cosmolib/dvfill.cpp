/*
 * Makes n nearly even points on the unit sphere by dividing the faces of an icosahedron. split
 * turns n into the number of divisions, the two tables name the corners of each edge and face, and
 * dvfill places points on them and scales everything to length 1 at the end. basis_grid chooses
 * between this construction and the stored grid.
 */
#include "cosmolib/basis_grids.hpp"
#include "cosmolib/cosmo_quantities.hpp"

#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <array>
#include <cmath>
#include <ostream>

namespace qx::cosmo {

namespace {

// m = (n - 2)/10 split into 3^k 4^l (for an admissible n nothing is left).
struct grid_split {
    std::int64_t k = 0, l = 0;
};

// n = 92 gives m = 9 and so k = 2, l = 0; n = 42 gives m = 4 and k = 0, l = 1.
grid_split split(std::int64_t n) {
    grid_split s;
    std::int64_t m = (n - 2) / 10;
    for (int it = 0; it < 11 && m != 0 && m % 3 == 0; ++it) {
        m /= 3;
        ++s.k;
    }
    for (int it = 0; it < 11 && m != 0 && m % 4 == 0; ++it) {
        m /= 4;
        ++s.l;
    }
    return s;
}

// Corners count from 1 as dvfill places them. The order of the entries here and in faces sets the
// order of the grid points.
constexpr std::array<std::array<int, 2>, 30> edges = {{
    {1, 2},  {1, 3},  {1, 4},   {1, 5},  {1, 6},  {12, 11}, {12, 10}, {12, 9}, {12, 8}, {12, 7},
    {2, 3},  {3, 4},  {4, 5},   {5, 6},  {6, 2},  {7, 8},   {8, 9},   {9, 10}, {10, 11}, {11, 7},
    {2, 7},  {7, 3},  {3, 8},   {8, 4},  {4, 9},  {9, 5},   {5, 10},  {10, 6}, {6, 11}, {11, 2},
}};

constexpr std::array<std::array<int, 3>, 20> faces = {{
    {1, 2, 3},   {1, 3, 4},   {1, 4, 5},   {1, 5, 6},   {1, 6, 2},   {12, 11, 10}, {12, 10, 9},
    {12, 9, 8},  {12, 8, 7},  {12, 7, 11}, {2, 3, 7},   {3, 4, 8},   {4, 5, 9},    {5, 6, 10},
    {6, 2, 11},  {7, 8, 3},   {8, 9, 4},   {9, 10, 5},  {10, 11, 6}, {11, 7, 2},
}};

} // namespace

std::vector<double> dvfill(std::int64_t n) {
    const grid_split s = split(n);
    if (!admissible_grid_size(n)) {
        fio::output_stream() << "value of nppa not allowed:  it must be 10*3**k*4**l+2\n";
        quit("value of nppa not allowed: it must be 10*3**k*4**l+2");
    }
    std::vector<double> g(std::size_t(3 * n), 0.0);
    auto v = [&](int a, int c) -> double& { return g[std::size_t(3 * (a - 1) + c)]; };
    v(1, 0) = -1.0;
    v(12, 0) = 1.0;
    // The angle constants are 2 pi/5 and pi/10 rounded as the stored grids were made with them.
    for (int is = 0; is < 2; ++is) {
        // Corners 2 to 6 form the ring at negative x and 7 to 11 the one at positive x, turned by
        // a further pi/5. The two constants are 1/sqrt(5) and 2/sqrt(5), so each corner has length
        // 1.
        const double sg = is == 0 ? -1.0 : 1.0;
        for (int j = 1; j <= 5; ++j) {
            const double beta = 1.0 + j * 1.25663706 + (sg + 1.0) * 0.3141593;
            const int a = 1 + 5 * is + j;
            v(a, 0) = sg * 0.4472135954999579;
            v(a, 1) = 0.8944271909999159 * std::cos(beta);
            v(a, 2) = 0.8944271909999159 * std::sin(beta);
        }
    }
    // Each edge is cut into mm = 2^l 3^(k/2) parts, which gives 10 mm^2 + 2 points; n = 92 has mm
    // = 3 and 12 + 60 + 20 points.
    std::int64_t kh = s.k / 2, mm = 1;
    for (std::int64_t i = 0; i < s.l; ++i) mm *= 2;
    for (std::int64_t i = 0; i < kh; ++i) mm *= 3;
    const double M = double(mm);
    std::int64_t col = 12;
    // Appends a weighted sum of corners as the next point; c = 0 leaves out the third corner for
    // points on an edge.
    auto put = [&](double ca, int a, double cb, int b, double cc, int c) {
        for (int x = 0; x < 3; ++x) {
            double t = ca * v(a, x) + cb * v(b, x);
            if (c > 0) t += cc * v(c, x);
            g[std::size_t(3 * col + x)] = t;
        }
        ++col;
    };
    for (const auto& e : edges)
        for (std::int64_t j = 1; j <= mm - 1; ++j) put(M - double(j), e[0], double(j), e[1], 0.0, 0);
    for (const auto& f : faces)
        for (std::int64_t j1 = 1; j1 <= mm - 1; ++j1)
            for (std::int64_t j2 = 1; j2 <= mm - j1 - 1; ++j2)
                put(M - double(j1 + j2), f[0], double(j1), f[1], double(j2), f[2]);
    // An odd k leaves one factor 3, met by adding the centres of the small triangles, first the
    // upright and then the inverted ones: 20 mm^2 more points. n = 32 has mm = 1 and 12 + 20
    // points.
    if (s.k % 2 == 1) {
        for (const auto& f : faces)
            for (std::int64_t j1 = 0; j1 <= mm - 1; ++j1)
                for (std::int64_t j2 = 0; j2 <= mm - j1 - 1; ++j2)
                    put(M - double(j1 + j2) - 2.0 / 3.0, f[0], double(j1) + 1.0 / 3.0, f[1],
                        double(j2) + 1.0 / 3.0, f[2]);
        for (const auto& f : faces)
            for (std::int64_t j1 = 0; j1 <= mm - 2; ++j1)
                for (std::int64_t j2 = 0; j2 <= mm - j1 - 2; ++j2)
                    put(M - double(j1 + j2) - 4.0 / 3.0, f[0], double(j1) + 2.0 / 3.0, f[1],
                        double(j2) + 2.0 / 3.0, f[2]);
    }
    // Scaling comes last because the sums above need the corners and lie inside the sphere.
    for (std::int64_t k = 0; k < n; ++k) {
        double* p = &g[std::size_t(3 * k)];
        const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int x = 0; x < 3; ++x) p[x] /= r;
    }
    return g;
}

std::vector<double> basis_grid(std::int64_t nppa) {
    return nppa == 1082 ? basgrd_init() : dvfill(nppa);
}

} // namespace qx::cosmo
