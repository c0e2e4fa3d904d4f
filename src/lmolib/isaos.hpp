#pragma once
// The IAO data on disk: the group $isao_info (minimal-basis bookkeeping and SAO composition) and the
// coefficient groups $isaos_rhf / $isaos_alpha / $isaos_beta and their covariant forms $coisaos_..., kept in
// the file isaos beside the control file (or where a group's file= reference in the control file points).
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "lmolib/iao.hpp"
#include "utilib/fortran_unit.hpp"

namespace qx {

// The text of $isao_info, group line included.
std::string isao_info_text(const iao_data& d);

// The text of one coefficient group (IAO or covariant coefficients of set s, from 0) in the MO-group layout.
std::string isao_group_text(const iao_data& d, const std::vector<double>& coef, std::int64_t set,
                            const std::string& name);

// Group names of set s (0-based) of nsets: {IAO group, covariant group}.
std::pair<std::string, std::string> isao_group_names(std::int64_t nsets, std::int64_t set);

// Writes $isao_info and the coefficient groups (the covariant ones when covariant) and adds the file=
// references of new groups to the control file; the time of each group's write goes to out (the run's
// standard output unless another stream is given).
void wrisaos(const std::string& control, const iao_data& d, bool covariant,
             std::ostream& out = fio::output_stream());

// The dimensions on the group line of $isao_info; found false when the group is missing. A missing
// option leaves its value at -1.
struct isao_dims {
    bool found = false;
    std::int64_t nshell = -1, nsbf = -1, ncoeff = -1, nmat = -1, nsao_min_total = 0;
};
isao_dims rdisaodim(const std::string& control, std::int64_t nirrep);

// Reads the bookkeeping and, as asked, the IAO and covariant groups into d, whose nirrep, natoms, nsets,
// nsao_orb, irreps and the dimensions of rdisaodim the caller has set. The flags come back false when the
// bookkeeping or a group is missing; a malformed or truncated group stops the run.
void rdisaos(const std::string& control, iao_data& d, bool& info, bool& read_iao, bool& read_co);

} // namespace qx
