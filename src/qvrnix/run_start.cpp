// Start of an orvex run: the command-line words, the run flags and the refusals of the program.
#include "qvrnix/stages.hpp"
#include "qvrnix/unbuilt_features.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/quivr_setup.hpp"

#include <cmath>
#include <iostream>

namespace qx::orvex {

namespace {

// The command-line words, each tested against all four texts.
void scan_words(run_flags& f, const std::vector<std::string>& words) {
    // The texts are searched anywhere inside a word, so a leading dash does not matter, and one
    // word holding two of them sets both flags. The scan only switches profiling on and the
    // $energy update off, so the order of the words has no effect.
    for (const auto& w : words) {
        if (w.find("noenergy") != std::string::npos) {
            std::cout << fstr("(/,a,/)", " dump of SCF energy onto $energy has been disabled !");
            f.lenergy = false;
        }
        if (w.find("profile") != std::string::npos) f.lprofile = true;
        if (w.find("proper") != std::string::npos) {
            std::cout << fstr("(a,a)", "no calculation of wave function, ", "analysis of properties only");
            f.lproper = true;
        }
        // The flag reaches later stages: setup_molecule then reads the "cobas" basis instead of
        // "basis", and scf_setup limits the SCF to one iteration and clears lnewstart.
        if (w.find("cofock") != std::string::npos) {
            f.lcofock = true;
            f.lenergy = false;
        }
    }
}

// $uhf with its optional spin constraint.
void read_uhf(run_context& r) {
    std::string line(80, ' ');
    // Starting at -1 keeps the run restricted unless gtlopt itself reports 0 for $uhf.
    std::int64_t istat = -1;
    std::int64_t unit = file_utils::getunit(r.control);
    gtlopt("$uhf ", line, r.control, std::int64_t(r.control.size()), unit, istat);
    file_utils::releaseunit(unit);
    r.flags.luhf = istat == 0;
    if (!r.flags.luhf) return;
    std::cout << fstr("(/,a)", " UHF mode switched on !");
    r.flags.spintau = 0.0;
    line = pad_to(line, 80);
    const std::string key = "spin constraint";
    const auto at = line.find(key);
    // A $uhf line without the key is complete as it stands: UHF stays on and spintau remains 0.
    if (at == std::string::npos) return;
    std::string rest = line.substr(at + key.size());
    double tau = 0.0;
    next_real_in(rest, tau, number_domain::finite(), "spin constraint", number_place("$uhf", r.control, line));
    // Only the size of the constraint counts, so an input of -0.01 is stored as 0.01.
    r.flags.spintau = std::abs(tau);
    std::cout << fstr("(a,f10.5,/)", " Spin constraint is : tau=", r.flags.spintau);
}

} // namespace

// Fills the flags, keywords and control-file name that the set-up stages read, so it has to run
// before setup_molecule and setup_symmetry.
void run_start(run_context& r) {
    run_flags& f = r.flags;
    // The refusals get the literal name because r.control is still empty until quivr_setup has
    // returned.
    refuse_unbuilt_features("control");
    refuse_missing_libraries("control");

    quivr_run run;
    quivr_setup({.iprint = 1,
                 .program = program_name,
                 .nwords = command_argument_count(),
                 .marker = f.marker,
                 .threads_allowed = true,
                 .threads_with_processes = true,
                 .worker_mode = 1},
                run);
    f.statrun = run.statistics;
    f.iosys = run.os_code;
    r.kw = std::move(run.v);
    r.control = std::move(run.control);
    r.mpinodes = std::move(run.mpinodes);
    r.world = std::move(run.world);
    r.start_cpu = run.start_cpu;
    r.start_wall = run.start_wall;
    std::vector<std::string> words = std::move(run.words);
    // read_uhf passes the length of this name to gtlopt, so trailing blanks must be gone before it
    // is called.
    r.control = std::string(trim_right(r.control));
    // A parallel run is profiled without being asked. This is a plain assignment, so it must stand
    // before scan_words, or it would wipe out a "profile" word; the keyword is or-ed in further
    // down.
    f.lprofile = r.mpinodes.parallel;
    scan_words(f, words);
    words.clear();
    for (auto& t : r.intfiles)
        type_intfil::allocate_intfil(t, 30);

    f.lrij = r.kw.rij.value || r.kw.halvern.value;
    if (f.lrij && !f.lproper) {
        std::cout << fstr("(2a)", " Program orvex can not use the RI-J", " approximation.")
                  << fstr("(2a)", " Please either use the halvern program", " or delete the option $rij")
                  << fstr("(a,/,/)", " from your control file.");
        quit(" Option $rij found!");
    }

    f.lprofile = f.lprofile || r.kw.profile.value;
    if (f.lprofile) {
        std::cout << fstr("(/,a,/)", " SCF run will be profiled !");
        // scf_setup measures orvex.prepare under the same flag, so the flag must be final before
        // the timers are set up here.
        timex("reset", " ");
        timex("init", "orvex.total");
        timex("init", "orvex.prepare");
    }

    std::cout << lstr("*****************************************************")
              << lstr("*               PROPER                              *")
              << lstr("* generate 3D data for plotting of orbitals         *")
              << lstr("*****************************************************");

    if (r.mpinodes.master) read_uhf(r);

    if (r.kw.sore.value)
        std::cout << fstr("(/,a)", " SORE mode switched on !")
                  << fstr("(/,a)", " Exchange-transformed MOs will be written to file mosx.");
    // The keyword is tested directly because flags.ldft is not filled until setup_molecule. Past
    // this point a GL2 request implies DFT.
    if (r.kw.gl2sing.value && !r.kw.dft.value) {
        std::cout << fstr("(/,a)", "GL2 correction only makes sense with DFT.")
                  << fstr("(/,a)", "Remove $gl2 from the control file and try again.");
        quit("GL2 singles not compatible with HF");
    }
    if (r.kw.gl2sing.value) std::cout << fstr("(/,a)", " GL2 Singles correction will be computed !");

    // Unit 11 is kept for an ordinary run in one process. With statrun -1 the absolute value is 1
    // and the unit becomes 0, as it does for any parallel run. setup_molecule hands the unit to
    // the statistics file before the thresholds are read.
    f.statunit = (r.mpinodes.parallel || std::abs(f.statrun) == 1) ? 0 : 11;
}

} // namespace qx::orvex
