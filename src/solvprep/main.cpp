// solvprep: the COSMO settings of a calculation, set up in a console dialogue and written at the top of
// the control file ($cosmo, $cosmo_atoms, $cosmo_out and, on request, $cosmo_correlated).
#include "cosmolib/cosmoatodef.hpp"
#include "solvprep/control_splice.hpp"
#include "solvprep/cosmo_output.hpp"
#include "solvprep/cosmo_radii.hpp"
#include "solvprep/cosmo_settings.hpp"
#include "solvprep/terminal.hpp"
#include "utilib/checked_stdout.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/quivr_setup.hpp"
#include "utilmod/structure_io.hpp"

#include <iostream>
#include <string>

namespace {

using namespace qx;
using namespace qx::solvprep;
using i64 = std::int64_t;

// Returns the exit status: 1 when no geometry can be read, 0 after "s" at the first question or a
// completed dialogue. Both early returns skip quivr_end. The new groups are spliced into control
// only after all three dialogues have finished.
int run() {
    quivr_run run;
    quivr_setup({.program = "solvprep", .nwords = command_argument_count()}, run);
    const std::string control = "control";

    bool use_old = false;
    if (run.v.cosmo.value) {
        say("");
        say("Keyword $cosmo already exists");
        say("  d : delete old COSMO Keywords ");
        say("  u : use old COSMO Keywords (default)");
        say("  s : stop");
        say("");
        const std::string a = answer_line();
        if (a[0] == 's') return 0;
        // Anything but "d" keeps the old group, so a bare enter, which arrives as a blank, means
        // "u".
        use_old = a[0] != 'd';
    }

    cosmo_settings settings;
    settings.set.fill(false);
    structure mol;
    i64 nquest = 0, error = 0;
    rdxyz(control, mol, nquest, error, false, true, std::cout);
    if (error != 0 || mol.natoms < 1) {
        say_free("solvprep: could not establish molecular geometry");
        return 1;
    }
    std::vector<std::string> symbols(std::size_t(mol.natoms));
    bool hydrogen = false;
    for (i64 k = 0; k < mol.natoms; ++k) {
        // Padding to two characters lets "h " match hydrogen alone and not "he" or "hg".
        symbols[std::size_t(k)] = pad_to(mol.symbol[std::size_t(k)], 2);
        hydrogen = hydrogen || symbols[std::size_t(k)] == "h ";
    }

    const cosmo_defaults defaults;
    cosmo_output output;
    cosmo_atom_radii radii = no_radii(mol.natoms);

    if (use_old) {
        i64 unit = file_utils::open_seq(control, {.form = "formatted"});
        readcosmo(unit, settings);
        settings.set[f_use_old_amat] = false; // a re-used A-matrix never carries over
        i64 status = 0;
        // Status 1 drops whatever was read, and setcosrad then starts with no radii. Otherwise
        // settle_radii must run first, since atoms may still be pending and the groups need
        // rebuilding.
        cosmoatodef(unit, mol.natoms, symbols, radii, status);
        if (status == 1)
            radii = no_radii(mol.natoms);
        else
            settle_radii(symbols, radii);
        std::string line(80, ' ');
        i64 ipos = 0;
        getstr(unit, 1, ipos, line, "$cosmo_out");
        // A negative ipos means the group was not found; then, or without "file=", output keeps
        // its default name.
        if (ipos >= 0) {
            if (const auto f = line.find("file="); f != std::string::npos) {
                std::string name = pad_to(line.substr(f + 5), 80);
                wisch(name);
                output.name = name;
            }
        }
        // The unit is released before splice_cosmo_groups works on the same control file.
        file_utils::releaseunit(unit);
    }

    setcosmo(defaults, hydrogen, settings);
    // Computed after setcosmo, which can still change epsilon. For 78.4 it is 77.4/78.9, about
    // 0.981; for 1e17 it rounds to exactly 1 and writcosmo writes "infinity". Without the flag it
    // is 1 too, but no epsilon line is written.
    const double screening =
        settings.set[f_epsilon] ? (settings.epsilon - 1.0) / (settings.epsilon + 0.5) : 1.0;
    setcosrad(symbols, radii);
    setcosout(output);

    const std::string groups =
        writcosmo(screening, settings) + writcosrad(symbols, radii) + write_cosmo_output(output);
    splice_cosmo_groups(control, "tmp.input", groups);

    quivr_end("solvprep", run.control, run.mpinodes, run.v, run.start_cpu, run.start_wall, true,
              run.statistics);
    say(" solvprep ended normally ");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qx::set_command_line(argc, argv);
    return qx::program_main("solvprep", [] {
        try {
            return run();
        } catch (const qx::solvprep::stop_run& s) {
            // Unit 6 is standard output; flushing it here brings out pending dialogue text before
            // the status carried by stop_run is returned.
            qx::fio::flush(6);
            return s.status;
        }
    });
}
