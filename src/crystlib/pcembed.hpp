#pragma once
// A cluster embedded in periodic point charges ($embed): the lattice sites near the cluster enter as point
// charges, the rest of the infinite lattice as the second-order expansion of its potential about the
// cluster's centre, from an Ewald lattice sum. Lattice sites within 0.1 bohr of a cluster atom are taken
// out (the atom replaces them). Only three periodic directions are built.
#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "crystlib/embed_input.hpp"

namespace qx {

struct calculation;

// The lattice: cell vectors (a along x, b in the xy plane; 3 per vector), site positions and charges.
struct periodic_lattice {
    std::array<double, 9> cell{};
    std::vector<double> xyz, q;
};
periodic_lattice lattice_of(const embed_data& e);

// The near-field sites (images within radius of centre, those within 0.1 bohr of a cluster atom left out)
// and the far field: potential, gradient and second derivatives (xx, xy, xz, yy, yz, zz) at the centre of
// the potential of every other lattice site.
struct embedding_fields {
    std::array<double, 3> centre{};
    std::vector<double> near_xyz, near_q;
    double v0 = 0.0;
    std::array<double, 3> grad{};
    std::array<double, 6> hess{};
    // the far potential at a point, from the expansion
    double far(const double* r) const;
};
embedding_fields embedding_fields_of(const periodic_lattice& l, const std::vector<double>& cluster,
                                     double radius);

// The periodic embedding of a run as its set-up finds it ($embed read from control): the fields at the
// cluster and the energy of the near-field charges and the far field with the nuclei; prints the
// near-field, far-field and total energies.
struct lattice_embedding {
    embedding_fields fields;
    double total = 0.0;
};
lattice_embedding lattice_embedding_of(const calculation& c, const std::string& control, std::ostream& out);

// The lattice's potential on the electrons added into the packed SAO H of c: the near-field charges,
// then the far field. It adds into h itself (the charges' integrals summed into each element as they
// come) so that H with the lattice has one summation order wherever it is made.
void add_lattice_potential(const calculation& c, const embedding_fields& f, std::vector<double>& h);

// Both at once: the potential added to h, the energy with the nuclei to enuc. Returns that energy.
double pcembed(const calculation& c, const std::string& control, std::vector<double>& h, double& enuc,
               std::ostream& out);

} // namespace qx
