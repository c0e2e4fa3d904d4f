#pragma once
// Small run settings: spherical or Cartesian functions ($pople), the title ($title), the task-list
// parameters ($parallel_parameters), a one-line reference group, and two small records.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "pdummylib/mpiparam.hpp"

namespace qx {

void pople(std::string_view control, const mpiparam& mpinodes, std::int64_t n,
           std::vector<std::int64_t>& sizes, bool& spherical);
void titinp(std::string_view control, const mpiparam& mpinodes, std::string& title, std::ostream& out);
void parpar(std::int64_t& maxtask, std::int64_t& maxdisk, double& fraction, std::string_view control,
            std::ostream& out);
// Replaces the first occurrence of keyword by "keyword    option=value".
void addref(std::string_view control, std::string_view keyword, std::string_view option,
            std::string_view value);

namespace type_lcginfo {
struct lcginfo {
    std::string name = "xxx";
    std::int64_t n = 0;
    std::vector<double> a1, a2;
    double v1 = -1.0;
    std::int64_t v2 = 0;
};
void allocate_lcginfo(lcginfo& r, std::string_view name, std::int64_t n, double v1, std::int64_t v2);
void deallocate_lcginfo(lcginfo& r);
} // namespace type_lcginfo

namespace type_field_opt {
struct field_opt {
    std::int64_t settings[6] = {0, 0, 0, 0, 0, 0};
    std::int64_t n = 0;
    std::vector<double> values; // 3 x n, column-major
};
void allocate_field_opt(field_opt& r, std::int64_t n);
void deallocate_field_opt(field_opt& r);
} // namespace type_field_opt

} // namespace qx
