#pragma once
// Readers that fill the connection table from one SMILES or one SD/MOL record.
#include <istream>
#include <string>

#include "pxlib/records.hpp"

namespace qx::px {

// Per-atom marks of the SMILES reader: 1 for an atom written in brackets whose valence is complete.
using atom_marks = arr1<int, maxat>;

// Reads one SMILES ("smi:" + text in molname, else one line of `in`) into m; result in m.ierr.
void read_smiles(const std::string& molname, molecule& m, std::istream* in, atom_marks& bracket, int iout);

// Reads one V2000 SD/MOL record from `in` and completes the structure; result in m.ierr.
void readsdf(const std::string& molname, molecule& m, std::istream& in, int iout);

} // namespace qx::px
