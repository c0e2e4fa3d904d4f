#pragma once
// Orbital level shifts ($scforbitalshift) in the record of type_scfflags, and the damping settings
// ($scfdamp) of the SCF iteration.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "pdummylib/mpiparam.hpp"
#include "utilib/quantity.hpp"

namespace qx {

namespace type_scfflags {
struct scforbitalshift {
    std::int64_t mode = 1; // automatic virtual shift: 0 off, 1 on, 2 on and marked '!'
    std::int64_t kind = 0; // 0 none, 1 closed-shell shift, 2 individual shifts
    double threshold = 0.1;
    double closed = 0.0;
    std::int64_t n = 0;
    std::vector<double> shift;
};
void allocate_scforbitalshift(scforbitalshift& r, std::int64_t n);
void deallocate_scforbitalshift(scforbitalshift& r);
void mpi_bcast_scforbitalshift(scforbitalshift& r, const mpiparam& mpinodes);
// Whether the shift vector of r acts on the orbitals: a closed-shell shift fills it as individual shifts
// do, so both take the same road through the orbital update and back into the orbital energies.
inline bool shifts_orbitals(const scforbitalshift& r) {
    return r.kind != 0 && r.n > 0;
}
} // namespace type_scfflags

using type_scfflags::scforbitalshift;
using type_scfflags::shifts_orbitals;

// Reads $scforbitalshift into r for nmo orbitals; occ has ncol columns (2 in a $uhf run, 3 otherwise).
// closed_default: without the group, shift the occupied orbitals by 0.4 instead of the automatic shift.
void gtshft(std::string_view control, const mpiparam& mpinodes, scforbitalshift& r, std::int64_t nmo,
            double threshold, const double* occ, std::int64_t ncol, const std::vector<std::int64_t>& nmos,
            const std::vector<std::string>& labels, bool closed_default, std::ostream& out);

// The damping of the SCF iteration: the weight d >= 0 with which the Fock matrix of the pass before is
// mixed into the new one, its step and its minimum. A weight d slows the orbitals' change by about
// 1 / (1 + d): weights that help lie between 0 and a few tens, and from some hundreds on the orbitals stay
// where they started while the energy and density changes fall below the convergence criteria, so the
// weight is at most 100; the step and the minimum move and bound that weight and are held to the same
// range (rows scfdamp_*_huge of scf_numbers_test, and ScfHarness.ARestartTakesTheDampingInTheDomainOfScfdamp
// for the restart). $scfdamp and the restart data ($restartd, text and binary, where the current weight
// stands in place of the start) take them from here; the restart writes them in f20.12 fields (es20.12e3
// in the same columns where f20.12 would not give a value back). The defaults are a Hartree-Fock run's; a
// DFT run starts from its own.
inline const quantity scf_damping_start{.name = "start", .domain = number_domain::non_negative().at_most(100.0),
                                        .descriptor = "f20.12", .wider = "es20.12e3", .fallback = 0.3};
inline const quantity scf_damping_min{.name = "min", .domain = number_domain::non_negative().at_most(100.0),
                                      .descriptor = "f20.12", .wider = "es20.12e3", .fallback = 0.1};
inline const quantity scf_damping_step{.name = "step", .domain = number_domain::non_negative().at_most(100.0),
                                       .descriptor = "f20.12", .wider = "es20.12e3", .fallback = 0.05};

// start, min and step are replaced by the values "start=", "min=" and "step=" of the $scfdamp line.
void rddamp(std::string_view control, const mpiparam& mpinodes, double& start, double& dmin, double& step);

} // namespace qx
