#pragma once
// Fixed tables of the integral library, generated in quadruple precision by tools/gen_intlib_tables.cpp.

namespace qx::intlib_tables {

// F_9(2.5 + x) and F_9(7.5 + x), |x| <= 2.5, power series in x of degree 19.
extern const double f9_about_2_5[20];
extern const double f9_about_7_5[20];
// F_0(14.5 + x), |x| <= 4.5, degree 17.
extern const double f0_about_14_5[18];
// Q(x) = exp(-5/4) sum_n (-x/2)^n / n!, n = 0..18; Q(x)^2 = exp(-5/2 - x).
extern const double exp_half_poly[19];
// Degree-9 polynomials in T (constant term first): 19 rows for F_0, 6 rows for F_4 and exp(-T).
extern const double numfit_f0_rows[190];
// F_1 on the 19 rows of F_0.
extern const double vcl_f1_rows[190];
extern const double numfit_f4_rows[60];
extern const double numfit_exp_rows[60];
// Gauss-Hermite rules of 1 to 11 points, rule n at n(n-1)/2 .. n(n+1)/2 - 1, roots ascending.
extern const double hermite_roots[66];
extern const double hermite_weights[66];

} // namespace qx::intlib_tables
