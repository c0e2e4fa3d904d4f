#pragma once
// The records of electric fields, frozen-density embedding and point-charge/multipole embedding that a
// run hands to its one-electron and SCF stages, and their input. Those subsystems are not built yet: a run
// without their groups gets empty records (no field, FDE mode 0, no external sites) and one with them is
// refused naming the feature.
#include "utilib/virtualcontrol.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// Homogeneous electric fields of a finite-field run.
struct field_options {
    std::int64_t nfield = 0; // with one field or more the one-electron integrals go to a file
    bool geofield = false;
    std::vector<std::array<double, 3>> fields; // capacity given at creation
};
void allocate_field_opt(field_options& f, std::int64_t capacity);
// Reads the field options; $fldopt or $electrostatic field stops the run.
void rdfld(const vcontrol& kw, const std::string& control, field_options& f);

// Frozen-density embedding.
struct fde_data {
    std::int64_t mode = 0; // 0 none, 1 read, 2 rw, 3 write
    std::int64_t value = 0;
    std::vector<double> kernel, zj;
    std::int64_t kinetic = 0; // kinetic-energy functional, 0 none
    std::string kxc_file = "/ uninitialized kxcfile /";
    std::string zj_file = "/ uninitialized jzfile /";
};
// $kin and $fde: the defaults of a run without them (file names fde_KXC.mat and fde_ZJ.mat); either group
// stops the run.
void fde_read(const std::string& control, fde_data& f);
// The two frozen-density matrices: nsaotri * nshtype zeros for modes 2 and 3, empty otherwise.
void allocate_fde(fde_data& f, std::int64_t nsaotri, std::int64_t nshtype);
void deallocate_fde(fde_data& f);

// Point charges and multipoles around the molecule, and the options of $point_charges.
struct multipole_embedding {
    std::int64_t nsites = 0;
    bool polarizable = false, remove_rmat = false, keeprmat = false;
    std::array<std::string, 9> rmat_files; // 3 x 3, first index fastest
};
// Reads $point_charges (stops the run when present) and adds the sites' interaction with the nuclei to
// enuc (nothing without sites).
void rdmtpembed(const std::string& control, double& enuc, multipole_embedding& e);

} // namespace qx
