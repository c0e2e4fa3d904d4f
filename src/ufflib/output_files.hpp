#pragma once
// The files ffgeom leaves for the programs after it: the gradient history and trajectory, Hessian
// files, the rewritten coordinates, and the small run files of the energy and the convergence status.
#include "utilib/quantity.hpp"
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx::uff {

// Bohr to Angstrom of the trajectory file.
inline constexpr double bohr_angstrom_uffgradx = 0.52917706;

// Appends one cycle block to the gradient file (replacing only a final "$end" line) and one frame to the
// trajectory file. order(i) (from 1) is the atom written at position i. A last record that a killed run
// left incomplete is replaced, which is said on out.
void outgrad(const std::string& gradfile, const std::string& trajfile, const std::vector<double>& xyz,
             const std::vector<double>& deges, const std::vector<std::string>& labels, double energy,
             double gnorm, std::int64_t cycle, const std::vector<std::int64_t>& order, std::ostream& out);

// An element of a Hessian file in its field (f15.10): from 10000 on, or at -1000 and below, it would be
// asterisks, which the programs that read the file cannot take back.
inline const quantity hessian_element{"Hessian element", number_domain::finite(), "f15.10"};
inline const quantity* const output_file_quantities[] = {&hessian_element};

// The text of a Hessian file of the packed matrix h of order ncart (and p as "(projected)" when given).
std::string hessian_text(std::int64_t ncart, const std::vector<double>& h, const std::vector<double>* p);
// Writes it whole (the old file stays until the new one is complete); an unwritable file, or an element
// beyond its field, stops the run.
void outhess(const std::string& file, std::int64_t ncart, const std::vector<double>& h,
             const std::vector<double>* p);
// True when every element of the packed matrix fits the f15.10 field of a Hessian file.
bool fits_hessian_field(const std::vector<double>& h);
// Writes the inverse-Hessian approximation for the next run only when it can be read back; otherwise
// removes an old one and says so on out.
void write_fapprox(const std::string& file, std::int64_t ncart, const std::vector<double>& fmat,
                   std::ostream& out);

// Replaces the atom lines of the $coord block of the coordinate file by the given coordinates (file
// order), keeping every other line whole; the new file is written as tmpfile and renamed over it.
void uffoutcoord(const std::string& coordfile, const std::string& tmpfile, const std::vector<double>& xyz,
                 const std::vector<std::string>& labels);

// A set of structures: per frame the number of atoms of each kind, and the atoms (three coordinates and a
// 2-character element symbol each) one after the other in the order of the kinds.
struct structure_set {
    struct frame {
        std::vector<std::int64_t> per_kind;
        std::vector<double> xyz;
        std::vector<std::string> symbol;
    };
    std::vector<frame> frames;
};
// Writes every frame as a $coord block ("%coord" ... "%end" with percent): all of them into file with
// one_file, else frame k into file.k.
void outcoord(const std::string& file, bool one_file, bool percent, const structure_set& set);

// The run files of the energy and of the convergence status.
void write_uffenergy(double energy);
void write_converged(std::int64_t cycle, double de, double gnorm);
void write_not_converged(std::int64_t cycle, double de, double gnorm);
// Removes a file if it is there (no message when it cannot be removed).
void remove_if_present(const std::string& file);

} // namespace qx::uff
