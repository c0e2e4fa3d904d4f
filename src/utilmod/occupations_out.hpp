#pragma once
// Writing occupation numbers back as occupation groups ($closed shells, $alpha shells, $beta shells),
// with the small fractions they are written as.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Lines of one occupation group for the nmo values of occ (MOs per irrep in nmos) on unit (6: standard
// output). mode 1 writes every value in f20.14, mode 2 a fraction where one fits.
void wrobdf(const std::vector<std::string>& labels, const std::vector<std::int64_t>& nmos, const double* occ,
            double threshold, std::int64_t mode, std::int64_t unit, std::ostream& out);
// The text of value as p or p/q (q <= 1000); empty when no such fraction is within 1.0e-6.
std::string fractl(double value);
// The fraction behind fractl: denominator 0 when nothing fits.
void xendbm(double value, std::int64_t& num, std::int64_t& den, std::int64_t maxden);
// Rewrites the occupation groups of the control file from occ (column 1, and column 2 in a $uhf run, each
// of nmo values) and tidies $uhf, $roothaan and $open shells to match.
void occout(std::string_view control, const double* occ, double threshold,
            const std::vector<std::int64_t>& nmos, const std::vector<std::string>& labels, std::int64_t nmo,
            bool uhf, std::ostream& out);
} // namespace qx
