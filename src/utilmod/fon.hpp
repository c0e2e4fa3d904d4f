#pragma once
// Fractional occupation numbers (Fermi smearing): the $fermi settings, the state record carried through
// the SCF iterations, the set-up before them and the update in every iteration.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "pdummylib/mpiparam.hpp"
#include "utilmod/orbital_shifts.hpp"

namespace qx {

namespace type_fon {
struct fon {
    bool on = false, fixnue = false, addts = false, noerf = false;
    std::int64_t spare_i = 0;
    std::int64_t nfermi = 0;
    double tmstrt = 300.0, tmend = 300.0, tmfac = 1.0, hlcrt = 0.1, stop = 1.0e-3, nue = 0.0;
    std::vector<double> efermi;
    double spare_r1 = 0.0;
    double temp = 0.0;
    double spare_r2 = 0.0;
    double mts = 0.0, gap = 0.0, nelec = 0.0, entropy = 0.0;
    bool final = false;
};
void allocate_fon(std::int64_t n, fon& r);
void deallocate_fon(fon& r);
void mpi_bcast_fon(fon& r, const mpiparam& mpinodes);
} // namespace type_fon

using type_fon::fon;

// Reads $fermi into r (settings only); prints them unless quiet.
void foninp(std::string_view control, fon& r, bool quiet, bool uhf, std::ostream& out);
// occ: nmo values of the alpha (or only) set, followed in a $uhf run by nmo beta values.
void fon_init(fon& r, std::string_view control, const mpiparam& mpinodes, bool bcast, bool quiet, bool uhf,
              std::int64_t nocset, const double* occ, std::int64_t nmo, const std::vector<std::int64_t>& nmos,
              const std::vector<std::int64_t>& deg, std::ostream& out);
// Electrons of one occupation set; adds its entropy.
double elecount(const std::vector<std::int64_t>& deg, const std::vector<std::int64_t>& nmos,
                const double* occ, double& entropy, bool uhf);

double ercfun(double x);
double dercfun(double x, double w);

struct fon_system {
    bool uhf = false;
    std::int64_t nmo = 0;
    std::vector<std::int64_t> nmos, deg;
    bool oneset = false;
};

// Occupations (nmo, or 2 nmo in a $uhf run) at Fermi level mu.
void occupf(const fon_system& s, double temp, double mu, double threshold, const double* ea, const double* eb,
            bool noerf, double* occ);
void ffunc(const fon_system& s, double nelec, double temp, double mu, const double* ea, const double* eb,
           bool noerf, double& f, double& df);
// The Fermi level putting nelec electrons into the orbitals; false (with a message) when not found.
bool ferlev(const fon_system& s, double nelec, double temp, const double* ea, const double* eb, bool noerf,
            double& mu, std::ostream& out);
void normocc(const fon_system& s, double nelec, double* occ, std::ostream& out);

struct fon_counts {
    std::int64_t weighted = 0, largest = 0;
    std::vector<std::int64_t> pos;    // per irrep
    std::vector<std::int64_t> counts; // per irrep and set, irrep fastest
};

// Holds the number of unpaired electrons (alpha minus beta) at nue by shifting the alpha energies,
// which come back unshifted; mu is the Fermi level found last. Gives up with a warning after 1000 steps.
void fixnue(const fon_system& s, double nelec, double temp, double* ea, const double* eb, double nue,
            bool noerf, double& mu, double* occ, std::ostream& out);
// One occupation step; ea may be shifted and restored while the unpaired electrons are held fixed.
void fonocc(const fon_system& s, std::int64_t nocset, double nelec, double temp, double* ea, const double* eb,
            bool fixnue, double nue, fon_counts& c, double& gap, double* occ, double& mts, bool noerf,
            std::ostream& out);
void fonshft(std::int64_t nmo, std::int64_t nspin, double value, const double* occ, double* shift);

void fon_update(fon& r, double de, double e1, double e2, double* ea, const double* eb, bool uhf,
                double threshold, fon_counts& c, double* occ, std::int64_t nocset, scforbitalshift& shifts,
                const std::vector<std::int64_t>& nmos, const std::vector<std::int64_t>& deg,
                const std::vector<std::string>& labels, std::string_view control, const mpiparam& mpinodes,
                std::ostream& out);

} // namespace qx
