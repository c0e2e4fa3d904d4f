#pragma once
// The environment records a run hands to its one-electron and SCF stages: electric fields, frozen-density
// embedding and the point-charge, multipole and polarizable sites, with the one-electron terms they add.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "intlib/symoneint.hpp"
#include "orvexlib/embedding_sites.hpp"
#include "orvexlib/fde_data.hpp"
#include "orvexlib/fields_input.hpp"
#include "pelib/pe_data.hpp"

namespace qx {

struct calculation;

// The run's sites of $point_charges and the polarizable-embedding record.
struct multipole_embedding {
    type_multmom::multmom sites;
    pe_data::pe_record pe;
    bool polarizable = false; // a response is due in every SCF iteration
};

// The set in the form of the integral and moment code.
multmom_set to_multmom_set(const type_multmom::multmom& sites);

// The set whose potential the electrons feel: a Gaussian quadrupole by its traceless part.
multmom_set site_potential_set(const type_multmom::multmom& sites);

// The sites' potential (point charges, multipoles, Gaussian charges) added to the packed SAO H of c.
void add_site_potential(const calculation& c, const type_multmom::multmom& sites, std::vector<double>& h);

// The dipole-length matrices x, y, z about the origin in packed SAO triangles (3 of the packed size).
std::vector<double> field_dipole_integrals(const calculation& c);

} // namespace qx
