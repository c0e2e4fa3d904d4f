#pragma once
// Atomic charges fitted to the electrostatic potential ($esp_fit): fit points on shells of spheres around
// the atoms, the potential of the densities on them, a least-squares fit of one charge per atom under
// exact constraints on the total charge and (on request, $vdw_fit_constraints) the dipole and second
// moments, the charge table with its statistics and moments, and with "resp" the file esp.dat.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "anelixlib/analysis_density.hpp"
#include "calculation/calculation.hpp"
#include "intlib/symoneint.hpp"

namespace qx {

// ---- fit points ----

struct esp_shell {
    std::int64_t npoints = 0; // requested over all atoms; after placement the number kept
    double increment = 0.0;   // bohr, added to every atom's radius
};

struct esp_shells {
    bool found = false; // the $esp_fit group is there
    std::vector<esp_shell> shells;
    double refine = 0.001;
    bool automatic = false;
};

// The shell options of the $esp_fit group ("shell N d", "refine t"), or the automatic shells when none is
// given (Merz-Kollman: the radii are scaled by 1.4 in place).
esp_shells vdwinp(const std::string& control, std::vector<double>& radii, bool kollman, std::ostream& out);

// Whether a point on the sphere of atom j (radius r_j + d) is forbidden: inside another atom's sphere, and
// in mode 0 also beyond the plane through the circle where two spheres cut.
bool forbid(const structure& mol, const std::vector<double>& radii, double d, std::int64_t j,
            const double p[3], int mode);

// Moves the point outward from atom j until the model density sum exp(-alpha |p - R_k| / (r_k + d))
// falls to t; false when that takes more than 1000 steps or bisections.
bool refine(const structure& mol, const std::vector<double>& radii, double d, std::int64_t j, double p[3],
            double alpha, double t, double& largest, std::ostream& out);

struct esp_points {
    std::vector<double> xyz; // 3 per point
    std::vector<double> weight;
    std::int64_t size() const { return std::int64_t(weight.size()); }
};

// The symmetry the fit works in: nsym 3 x 3 matrices (column by column, the identity first) and the atom
// each operation carries each atom onto (image[k * natoms + i - 1] for operation k + 1, atom i, from 1).
// The analysis fits with one operation, which needs neither table.
struct esp_symmetry {
    std::int64_t nsym = 1;
    std::vector<double> ops;
    std::vector<std::int64_t> image;
    std::int64_t image_of(std::int64_t i, std::int64_t k, std::int64_t natoms) const {
        return nsym < 2 ? i : image[std::size_t((k - 1) * natoms + i - 1)];
    }
};

// Classes of symmetry-equivalent atoms: per atom its representative (the largest of the atom and its
// images) and its class (1..nq, numbered in the order of the representatives).
struct esp_classes {
    std::vector<std::int64_t> rep, idx;
    std::int64_t nq = 0;
};
esp_classes maxat(const esp_symmetry& sym, std::int64_t natoms);

// The distinct images (within 0.001 bohr in every coordinate) of point p under the operations that keep
// atom j in place, the point itself first; returns their number.
std::int64_t sygrid(const esp_symmetry& sym, std::int64_t natoms, std::int64_t j, const double p[3],
                    std::vector<double>& images);

// The first of the points first..last (from 1) of list that equals p within tol in every coordinate,
// directly or after one of the operations 2..nsym; 0 when none does.
std::int64_t is_old(const double p[3], const std::vector<double>& list, const esp_symmetry& sym,
                    std::int64_t first, std::int64_t last, double tol);

// The points of every shell (kept counts written back into the shells): around the class representatives,
// each weighted by its class size times the number of its distinct images (1 without symmetry).
esp_points vdw(const structure& mol, const std::vector<double>& radii, esp_shells& s, std::ostream& out,
               const esp_symmetry& sym = {});

// With symmetry, drops every point of a shell that is an earlier point of the same shell or one of its
// images; the shells' counts become the points kept.
void vdwpart2(const esp_symmetry& sym, esp_shells& s, esp_points& pts);

// ---- constraints and fit ----

// Projects the basis (n x m, orthonormal columns) out of v in place, one column after the other; true when
// the norm of what is left exceeds tol. The remainder is not normalised.
bool newvec(std::span<double> v, std::span<const double> basis, std::int64_t m, std::int64_t n, double tol);

// The error printout of the fit input and points: the routine, the message; fatal ends the run (" abend ").
void errorp(const std::string& routine, const std::string& message, bool fatal, std::ostream& out);

// Ten flags: total charge (always 1), dipole x, y, z, second moments xx, yy, zz, xy, xz, yz.
std::array<std::int64_t, 10> getbnd(const std::string& control, std::ostream& out);

struct esp_constraints {
    std::int64_t ncon = 1;
    int status = 0;        // -1: the constraints alone fix the charges
    std::vector<double> P; // nq x ncon, column-major
    std::vector<double> c; // ncon
};

// The total charge, then each selected moment component that is independent of those accepted before
// it (rank-revealing: tested against an orthonormal basis of the accepted columns). With print the
// accepted components and the equations are shown.
esp_constraints mombnd(const structure& mol, const std::vector<std::int64_t>& cls, std::int64_t nq,
                       const std::array<std::int64_t, 10>& flags, double charge,
                       const std::array<double, 3>& dipole, const std::array<double, 6>& quadrupole,
                       bool print, std::ostream& out);

// The constraint equations as the print switch of mombnd shows them.
void print_constraints(const esp_constraints& r, std::int64_t nq, std::ostream& out);

// Potential of one density (packed over the Cartesian functions, off-diagonal elements doubled) at the
// points; with nuclei the potential of the nuclei and of the point charges of sites (when given) is added
// (centres closer than 1e-6 bohr left out).
std::vector<double> potgrd(const calculation& c, const double* density, const esp_points& pts, bool nuclei,
                           const multmom_set* sites = nullptr);

struct esp_fit_statistics {
    double rms = 0, largest = 0, smallest = 0, lagrangian = 0;
};

// The constrained least-squares fit; returns the charge of every atom. A fit point on a nucleus and a
// singular bordered system are reported and give no charges (an empty vector): theirs would be
// meaningless.
std::vector<double> vfit(const std::vector<double>& V, const esp_points& pts, const structure& mol,
                         const std::vector<std::int64_t>& cls, std::int64_t nq, const esp_constraints& con,
                         esp_fit_statistics& st, int print, std::ostream& out);

// ---- driver ----

struct esp_fit_result {
    bool ran = false;
    bool constraints_only = false;
    std::vector<double> radii;
    esp_points points;
    std::vector<std::vector<double>> charges;   // per density, per atom (as fitted)
    std::vector<esp_fit_statistics> statistics; // per density
    std::vector<double> potential;              // first density on the points
    esp_constraints constraints;                // of the first density
};

// The fit of the densities of the analysis (total, and spin density of an unrestricted run) with the
// groups of the control file of the calculation; moments are the 35 moments of the total density (charge,
// dipole and second moments are the constraint targets). Writes esp.dat into the working directory with
// "resp". The point charges of the embedding sites join the potential of the total density; sites with
// higher moments or Gaussian charges stop the fit, whose potential would leave them out.
esp_fit_result fitter(const calculation& c, const density_sets& d, const std::array<double, 35>& moments,
                      std::ostream& out, const multmom_set& sites = {});

// Reads the numbers of the $esp_fit group (and the radii they are weighed against) without a word of
// output and stops the run on one the fit cannot use, as the fit itself would: for the check of the
// analyses' input before the first of them writes a result group.
void check_esp_fit_numbers(const calculation& c);

// The $esp_fit step of the analysis driver: fitter with the driver's moments of the total density.
void esp_fit(const calculation& c, const density_sets& d, const std::array<double, 20>& moments,
             std::ostream& out, const multmom_set& sites = {});

} // namespace qx
