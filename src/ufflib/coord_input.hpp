#pragma once
// The structure of an ffgeom run from the $coord group of the coordinate file (bohr).
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx::uff {

// Number of atom lines of the $coord group (blank lines and lines starting with "#" do not count).
// A missing file, or a group without atoms, stops the run.
std::int64_t fnatoms(const std::string& file);

// Coordinates (3 per atom) and lower-case 8-character labels of the natoms atom lines.
void uffrdcoord(const std::string& file, std::vector<double>& xyz, std::vector<std::string>& labels,
                std::int64_t natoms);

// Moves the atoms marked fixed ("f" from the third label character on) behind the free ones, each in
// file order; undosort(i) is the new position (from 1) of file atom i.
void getflist(std::vector<double>& xyz, std::vector<std::string>& labels, std::int64_t& nfree,
              std::int64_t& nafix, std::vector<std::int64_t>& undosort, std::ostream& out);

// Nuclear charge of each atom from the element of its label (a typed label such as "c_r" names its
// element with "_" read as a blank): the atomic number, 0 for the dummies q and x, -1 otherwise.
std::vector<double> getchg(const std::vector<std::string>& labels);

// The element symbol of a label as the suite's element tables read it: two characters, "_" as blank.
std::string label_element(const std::string& label);

} // namespace qx::uff
