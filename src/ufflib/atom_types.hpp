#pragma once
// The UFF atom-type table: read once from uffparms.in, then only read. Every later step names a type
// by its index (counted from 1) into these parallel arrays.
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace qx::uff {

inline constexpr std::int64_t maxtyp = 250;

struct atom_types {
    std::vector<std::string> tname; // lower case, at most 5 characters, trailing blanks removed
    std::vector<double> r1, theta0, x1, d1, zeta, z1, vi, uj, xi, jhard, rqeq, qmin, qmax;
    std::int64_t ntypes() const { return static_cast<std::int64_t>(tname.size()); }
};

// The file to open for finparm: finparm itself when it can be read, else $QUIVRDIR (or the
// installation directory) + "/parameter/" + finparm, else $QUIVRWINDIR + "\\parameter\\" + finparm.
// Empty when none can be read.
std::string find_parameter_file(std::string_view finparm);

// Reads the records of a parameter file (leading comment lines starting with c or C, then four lines
// per type). name is used in messages. A file that ends in its comment lines or inside a record, a
// malformed number line or more than maxtyp types stops the run.
void read_uffparms(std::istream& in, std::string_view name, atom_types& t);

// Finds, reads and reports the table; returns ntypes.
std::int64_t rdparm(std::string_view finparm, atom_types& t, std::ostream& out);

} // namespace qx::uff
