#pragma once
// The COSMO data of a run as the rest of orvex sees them: the settings and the segment arrays. Until the
// solvation model is built, a run gets the placeholder arrays that let every later stage pass the COSMO
// arrays, and a control file with $cosmo is refused.
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::cosmo_module {

struct cosmo_settings {
    double first_value = 0.0, first_value_copy = 0.0; // restored from the transfer file
    std::string transfer_file = "cosmo_transfer.tmp";
    bool new_output = true, read_data = false, frozen_charges = false;
    bool isodens = false, isorad = false;
    bool keep_amat = false;
    bool no_oc = false; // no outlying-charge correction and no result files after the SCF
    std::vector<double> scratch1, scratch2;
};

struct cosmo_arrays {
    std::int64_t nps = 0, npspher = 0;
    std::vector<double> qcos, phi, ar, cosurf, a1mat;
    std::vector<std::int64_t> iatsp;
    bool allocated = false;
};

// Placeholder sizes (nps 1, npspher 0) and one-element arrays.
void cosmo_dummy_alloc(cosmo_settings& s, cosmo_arrays& a);

// The cavity set-up of an SCF run with $cosmo: stops the run, the solvation model is not built.
void cosmo_setup(const vcontrol& kw, cosmo_settings& s, cosmo_arrays& a);

void set_no_oc(cosmo_settings& s, bool value);

// Frees all COSMO arrays; a second call does nothing.
void cosmo_clean(cosmo_settings& s, cosmo_arrays& a);

// Removes the A-matrix files amat.tmp, a2mat.tmp and a3mat.tmp unless the settings keep them.
void cosmo_clean_amat_files(const cosmo_settings& s);

} // namespace qx::cosmo_module
