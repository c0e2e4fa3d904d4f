#pragma once
// The water and OH inputs of the SCF-harness tests: def2-SVP water at its example geometry (C2v and C1)
// and OH (the doublet in C2v, UHF and ROHF), as the control-file lines that set coordinates, atoms and
// occupations.

namespace water_oh {

inline const char* const water_coord =
    "$coord\n 0.0 0.0 -0.124 o\n 0.0 -1.430 0.984 h\n 0.0 1.430 0.984 h\n$end\n";
inline const char* const water_atoms = "o  1    basis=o def2-SVP\nh  2,3    basis=h def2-SVP\n";
inline const char* const water_c2v =
    "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n";
inline const char* const water_c1 = "$symmetry c1\n$scfmo none\n$closed shells\n a  1-5  ( 2 )\n";
inline const char* const oh_coord = "$coord\n 0.0 0.0 0.0 o\n 0.0 0.0 1.8324 h\n$end\n";
inline const char* const oh_atoms = "o  1    basis=o def2-SVP\nh  2    basis=h def2-SVP\n";
inline const char* const oh_uhf =
    "$symmetry c2v\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n a1  1-3  ( 1 )\n"
    " b1  1  ( 1 )\n b2  1  ( 1 )\n$beta shells\n a1  1-3  ( 1 )\n b1  1  ( 1 )\n";
inline const char* const oh_rohf =
    "$symmetry c2v\n$scfmo none\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n"
    "$open shells type=1\n b2  1  ( 1 )\n$roothaan 1\n a = 1 b = 2\n";

} // namespace water_oh
