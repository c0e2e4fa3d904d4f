#pragma once
// Readers of the molecule files that carry coordinates (XYZ, connection table, PDB-like, MOL2, OLF,
// car and the coordinate section of .cosmo files, ccf, MOPAC input, archive and output) and the
// conversion of internal coordinates. Each reads from a stream that the caller opened, fills the
// arrays it is given and never writes past the capacity `maxn` it is passed.
#include <array>
#include <istream>
#include <string>

#include "pxlib/records.hpp"

namespace qx::px {

using coords = arr1<arr1<double, 3>, maxat>;            // [i][1..3], Angstrom
using symbol_list = arr1<std::string, maxat + 1>;       // two-character symbols
using bond_list = arr1<arr1<int, 3>, maxbo + 1>;        // atom, atom, order code
using olf_values = arr1<std::array<double, 14>, maxbo>; // [1] = number of angles, [2..] the angles

// Results: the atom count (> 0 read; -1 file ended early or a line was unreadable); status 21 when
// the count stated in the file exceeds maxn (nothing else read).
void read_xyz(int& nat, int maxn, std::istream& in, coords& xyz, symbol_list& sym, int& ntotcharge,
              int& status);
void read_ctb(int& nat, int& nbo, int maxn, std::istream& in, bond_list& ibond, symbol_list& sym, int& charge,
              int& status);
// maxn + 1 when the file holds more atom records than maxn (also past its 1000-line window).
void read_pdb(int& nat, int maxn, std::istream& in, coords& xyz, symbol_list& sym);
// noh: 1 when no atom has the symbol H (the caller then adds hydrogens), else 0.
void read_ml2(int& nat, int& nbo, int maxn, std::istream& in, coords& xyz, bond_list& ibond, symbol_list& sym,
              int& ntotcharge, int& noh, int& status, int iout);
void read_olf(int& nat, int& nbo, int maxn, std::istream& in, coords& xyz, symbol_list& sym, bond_list& ibond,
              olf_values& olfval);
// nat on entry: -99 selects the .cosmo coordinate section, anything else a car file. maxn + 1 when
// the file holds more atoms than maxn.
void read_car(int& nat, int maxn, std::istream& in, coords& xyz, symbol_list& sym, double& etot,
              double& ediel, int& ntotcharge);
// mode -5: geometry; -4: also the segment area sum and minus the charge sum.
void read_ccf_px(int& nat, int& nseg, std::istream& in, int mode, arr1<int, maxat>& ian, double& header1,
                 double& header2, coords& xyz, int maxn, double& area, double& charge);

// Z-matrix (length, angle, dihedral per atom; references na, nb, nc) to Cartesian coordinates in
// place; n = -1 on failure.
void convtoxyz(int& n, coords& geo, const arr1<int, maxat>& na, const arr1<int, maxat>& nb,
               const arr1<int, maxat>& nc, int iout);
// nat on entry: -1 = search "FINAL GEOMETRY OBTAINED" first. Count out, -2 on failure.
void read_mopdatarc(int& nat, int maxn, std::istream& in, coords& xyz, symbol_list& sym,
                    arr1<int, maxat>& ian, int iout);

// Values of one MOPAC job and the cluster table of the analysis of a multi-conformer run.
struct anamop1_record {
    long moplines = 0;
    int mopnat1 = 0;
    int mopclus = 0;
    int mopjobs = 0;
    std::string mopfile; // 120 characters
    int mopchg = 0;
    int nclus = 0;
    std::string moptext = std::string(12, ' '); // text after the class in the coordinate files
};
extern anamop1_record anamop1;

// One job of a MOPAC output per call; nsdf > 0 on return when another job follows.
void readmopout(int& nat, int& nbo, coords& xyz, symbol_list& sym, std::istream& in, int& nsdf,
                const std::string& molname, int& ierr);

} // namespace qx::px
