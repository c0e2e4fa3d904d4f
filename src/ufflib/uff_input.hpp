#pragma once
// The $uff settings, the file groups and the entries ffgeom leaves in the control file.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::uff {

struct uff_settings {
    std::int64_t maxcycle = 1, modus = 1, nqeq = 0;
    std::int64_t iterm = 111111;
    double econv = 1.0e-8, gconv = 1.0e-5;
    double qtot = 0.0, dfac = 1.1;
    double epssteep = 100.0, epssearch = 1.0e-5, dqmax = 0.3;
    std::int64_t mxls = 25;
    double dhls = 0.1, ahls = 0.0;
    double alpha = 1.0, beta = 0.0, gamma = 0.0;
    bool transform = false, lnumhess = false, lmd = false;
};

// The six term switches of iterm: bond, angle, torsion, inversion, van der Waals, electrostatics.
struct term_switches {
    bool bond = true, angle = true, torsion = true, inversion = true, vdw = true, el = true;
};
term_switches term_switches_of(std::int64_t iterm);

struct uff_input {
    uff_settings s;
    term_switches terms;
    std::string gradfile = "uffgradient", hessfile = "uffhessian0-0", topofile = "ufftopology";
    std::string symmetry = "c1  "; // 4 characters
    bool coordseen = false;
};

// The $uff group lines as written with the defaults (or any settings).
std::string uff_group_text(const uff_settings& s);

// Reads $uff, $symmetry and the file groups of the control file; writes the missing ones (defaults,
// with natoms choosing the second set of line 5 from 90 atoms on) before its $end, keeping every other
// line. A control file without $end stops the run; so does a file name longer than 20 characters.
uff_input uffrdinput(const std::string& control, std::int64_t natoms);

// Announces the force-field Hessian to the programs that follow (unless $hessian is there already).
void creatcon(const std::string& control, const std::string& coord, const std::string& hessfile,
              bool coordseen);

// Number of lines holding "cycle" in the gradient file of a molecule of natoms atoms (0 when it does not
// exist), read as lines of 80 characters; a last cycle record left incomplete by a killed run is not
// counted, and a file that is no regular file stops the run.
std::int64_t rdcy(const std::string& file, std::int64_t natoms);

// The text after "file=" (the whole text from column 5 on when there is none), trailing blanks removed.
std::string getfile(const std::string& line);

} // namespace qx::uff
