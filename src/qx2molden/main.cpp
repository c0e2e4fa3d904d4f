// qx2molden: the results of a finished calculation in the working directory as one file for other
// programs: a Molden file, the same with standard normalisation ("norm"), an AOMix file ($aomix), an sTDA
// input file ($stda; text with "ascii") or the report of the largest AO contributions ("mostat ...").
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "calculation/calculation.hpp"
#include "qx2molden/history.hpp"
#include "qx2molden/orbitals.hpp"
#include "qx2molden/vibrations.hpp"
#include "qx2molden/writer.hpp"
#include "utilib/checked_stdout.hpp"
#include "utilib/control_file.hpp"
#include "utilib/dialogue.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/keyword.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/matprt.hpp"
#include "utilmod/quivr_setup.hpp"
#include "utilmod/result_groups.hpp"
#include "utilmod/run_settings.hpp"

namespace {

using i64 = std::int64_t;

std::vector<std::string> arguments; // the command line after the program name

// Argument k (from 1) as a text of len characters: cut when longer.
std::string argument(std::size_t k, std::size_t len) {
    return k >= 1 && k <= arguments.size() ? arguments[k - 1].substr(0, len) : std::string();
}

std::string answer() {
    std::cout.flush();
    std::string line(80, ' ');
    qx::rzeile(line);
    return std::string(qx::trim_right(line));
}

// A yes/no question: an empty answer or y/Y is yes, n/N no; anything else asks again.
bool yes(const std::string& question) {
    for (;;) {
        std::cout << question;
        const std::string a = answer();
        if (a.empty() || a[0] == 'y' || a[0] == 'Y') return true;
        if (a[0] == 'n' || a[0] == 'N') return false;
    }
}

std::string write_question(const std::string& what1, const std::string& what2, const std::string& name) {
    return qx::fstr("(/,/,/,1x,2a,/,1x,2a,/)", what1, what2, name, " (Y/N, DEFAULT: Y)?");
}

bool in_control(const std::string& control, const std::string& key) {
    std::string line(80, ' ');
    i64 unit = qx::file_utils::getunit(control), status = -1;
    qx::gtlopt(key, line, control, i64(control.size()), unit, status);
    qx::file_utils::releaseunit(unit);
    return status == 0;
}

// The files this calculation reads: the control file and every file its groups name through "file=",
// with the ".bin" twin of each (the binary form of the MO groups).
std::vector<std::string> calculation_files(const std::string& control) {
    std::vector<std::string> names{control};
    std::ifstream in(control);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("$end", 0) == 0) break;
        if (line.empty() || line[0] != '$') continue;
        for (std::size_t p = line.find("file"); p != std::string::npos; p = line.find("file", p + 4)) {
            std::size_t b = line.find_first_not_of(' ', p + 4);
            if (b == std::string::npos || line[b] != '=') continue;
            b = line.find_first_not_of(' ', b + 1);
            if (b == std::string::npos) break;
            const std::string name = line.substr(b, line.find(' ', b) - b);
            names.push_back(name);
            names.push_back(name + ".bin");
        }
    }
    return names;
}

// Whether name is one of those files, by file identity, so that a link or another spelling of the path
// counts too.
bool is_calculation_file(const std::string& name, const std::vector<std::string>& files) {
    std::error_code ec;
    for (const std::string& f : files)
        if (std::filesystem::exists(f, ec) && std::filesystem::equivalent(name, f, ec)) return true;
    return false;
}

int run() {
    qx::quivr_run run;
    qx::quivr_setup({.program = "qx2molden", .nwords = qx::command_argument_count()}, run);
    const std::string control(qx::trim_right(run.control));
    qx::set_matprt_printer(qx::molden::matprt5);

    qx::molden::file_request req;
    req.control = control;
    // The mode word and the report options are taken from the command line itself, in texts of their own
    // lengths, not from the run's 80-character words.
    const std::size_t nargs = arguments.size();
    if (nargs >= 1) {
        std::string first = argument(1, 200);
        qx::wisch(first);
        first = std::string(qx::trim_right(first));
        req.ascii = first == "ascii";
        req.norm = first == "norm";
        if (first.compare(0, 6, "mostat") == 0) {
            req.mostat = true;
            if (nargs >= 2) req.mostat_options = argument(2, 200);
            for (std::size_t k = 3; k <= std::min<std::size_t>(nargs, 4); ++k)
                req.mostat_options = (std::string(qx::trim_right(req.mostat_options)) + " " +
                                      std::string(qx::trim_right(argument(k, 40))))
                                         .substr(0, 200);
            req.mostat_options = std::string(qx::trim_right(req.mostat_options));
        }
    }

    std::string title(80, ' ');
    qx::titinp(control, run.mpinodes, title, std::cout);
    req.title = title;

    // Structure, basis, ECPs and symmetry now; occupations and orbitals after the file dialogue, which
    // a user answers before anything of them is read.
    qx::calculation c;
    c.directory = std::filesystem::absolute(".").lexically_normal().string();
    c.control = control;
    qx::load_structure_and_basis(c, run.mpinodes, std::cout);
    qx::load_ecp_assignments(c, run.mpinodes);
    qx::load_ecp_parameters(c, run.mpinodes);
    qx::load_symmetry(c, run.mpinodes, std::cout);
    qx::finish_calculation(c);

    bool isread = false;
    qx::type_keyword::get_lkeyword(run.v.aomix, req.aomix, isread);
    if (req.aomix) std::cout << qx::fstr("(/,a)", " EXTENDED output for AOMix is being written ");
    qx::type_keyword::get_lkeyword(run.v.stda, req.stda, isread);
    if (req.stda) std::cout << qx::fstr("(/,a)", " EXTENDED output for sTDA is being written ");
    if (req.mostat)
        std::cout << qx::fstr("(/,a)", " Determine largest contribtuions of Atomic")
                  << qx::fstr("(a)", "           Orbitals to Molecular Orbitals ");
    // An sTDA file is binary (or its own text form): the sections of an AOMix file or of the report have no
    // place in it.
    if (req.stda && (req.aomix || req.mostat))
        qx::quit(req.aomix ? " $stda and $aomix ask for two different files: choose one "
                           : " $stda and the mostat mode ask for two different files: choose one ");

    // The name of the file.
    const char* prompt = "ENTER NAME OF MOLDEN INPUT FILE (DEFAULT: molden.input):";
    std::string fallback = "molden.input";
    if (req.aomix)
        prompt = "ENTER NAME OF AOMix INPUT FILE (DEFAULT: aomix.in):", fallback = "aomix.in";
    else if (req.stda)
        prompt = "ENTER NAME OF sTDA INPUT FILE (DEFAULT: stda.bin):", fallback = "stda.bin";
    else if (req.mostat)
        prompt = "ENTER NAME OF OUTPUT FILE (DEFAULT: mostat.out):", fallback = "mostat.out";
    else if (req.norm)
        prompt = "ENTER NAME OF MOLDEN INPUT FILE (DEFAULT: molden_std.input):",
        fallback = "molden_std.input";
    const bool norm_only = req.norm && !req.aomix && !req.stda && !req.mostat;
    for (bool accepted = false; !accepted;) {
        if (norm_only)
            std::cout << qx::fstr("(/,/,/,4x,a)", "NORM option found! The molecular orbital coefficients ")
                      << qx::fstr("(4x,a,/,/)", "will be normalized to standard MOLDEN format.")
                      << qx::lstr("Make sure to post-process resulting file accordingly!");
        std::cout << qx::fstr(norm_only ? "(/,/,1x,a,/)" : "(/,/,/,1x,a,/)", prompt);
        const std::string a = answer();
        req.name = a.empty() ? fallback : a;
        if (!std::filesystem::exists(req.name)) break;
        // Overwriting the control file or a file it names would destroy the calculation the output is
        // made from.
        if (is_calculation_file(req.name, calculation_files(control))) {
            std::cout << qx::fstr(
                "(/,1x,3a)", "FILE ", req.name,
                " IS A FILE OF THE CALCULATION AND IS NOT OVERWRITTEN. CHOOSE ANOTHER NAME.");
            continue;
        }
        for (;;) {
            std::cout << qx::fstr("(/,1x,3a,/)", "FILE ", req.name,
                                  " EXISTS ALREADY. OVERWRITE (Y/N, DEFAULT: Y)?");
            const std::string o = answer();
            if (o.empty() || o[0] == 'y' || o[0] == 'Y') {
                std::cout << qx::fstr("(/,1x,2a)", req.name, " WILL BE OVERWRITTEN!");
                accepted = true;
                break;
            }
            if (o[0] == 'n' || o[0] == 'N') break;
        }
    }

    // Spins, occupations and orbitals.
    if (qx::uhf_requested(control)) std::cout << qx::fstr("(/,a)", " UHF mode switched on !");
    std::vector<i64> nocc;
    const bool have_occupations = qx::try_load_occupations(c, run.mpinodes, std::cout, nocc);
    req.uhf = c.occ.uhf;
    std::vector<std::vector<i64>> occupied; // per spin set, the occupied orbitals of each irrep
    bool have_mos = false;
    if (!have_occupations) {
        std::cout << qx::fstr("(/,1x,2a)", "Input of occupation numbers / open-shell information",
                              " failed!");
    } else {
        if (req.uhf) {
            occupied = {qx::molden::uhf_occupied(c, 0), qx::molden::uhf_occupied(c, 1)};
            i64 na = 0, nb = 0;
            for (std::size_t k = 0; k < c.nsao.size(); ++k) {
                na += occupied[0][k] * c.group.irdim[k];
                nb += occupied[1][k] * c.group.irdim[k];
            }
            std::cout << qx::molden::list_record({qx::fitem("ALPHA-Occupation:"), qx::fitem(na)})
                      << qx::molden::list_record({qx::fitem("BETA-Occupation :"), qx::fitem(nb)});
        } else {
            occupied = {nocc};
        }
        bool mosbinary = false;
        qx::type_keyword::get_lkeyword(run.v.mosbinary, mosbinary, isread);
        std::cout << qx::fstr("(a,/)", mosbinary ? "  MOs are in binary format ( .bin)!"
                                                 : "  MOs are in ASCII format !");
        have_mos = qx::load_orbitals(c, run.mpinodes, std::cout, nocc, mosbinary);
        if (!have_mos) std::cout << qx::fstr("(/,1x,a)", "Input of molecular orbital data failed!");
    }
    c.control = (std::filesystem::path(c.directory) / control).string();
    std::vector<qx::molden::mo_columns> sets;
    if (have_mos) {
        bool trafdebug = false;
        qx::type_keyword::get_lkeyword(run.v.trafdebug, trafdebug, isread);
        for (int s = 0; s < (req.uhf ? 2 : 1); ++s)
            sets.push_back(qx::molden::tracao(c, s, occupied[std::size_t(s)], trafdebug));
        // The orbitals read are finite; their sums over the Cartesian functions might still pass the reals.
        for (std::size_t s = 0; s < sets.size(); ++s)
            for (double x : sets[s].coef)
                if (!std::isfinite(x))
                    qx::quit(std::string(" the coefficients of the ") + (req.uhf ? (s == 0 ? "alpha " : "beta ") : "") +
                             "orbitals over the Cartesian functions are no finite numbers ");
    }

    // What to write.
    if (have_mos)
        req.write_mos = req.mostat || req.stda ||
                        yes(write_question("WRITE DATA GROUPS [GTO] AND [MO] (BASIS SET AND ",
                                           "MOLECULAR ORBITAL DATA) TO ", req.name));
    qx::molden::vibrations vib;
    if (!req.stda) {
        if (in_control(control, "$vibrational spectrum") &&
            in_control(control, "$vibrational normal modes") &&
            yes(write_question("WRITE DATA GROUPS [FREQ] ETC. (VIBRATIONAL ",
                               "FREQUENCIES AND NORMAL MODES) TO ", req.name))) {
            i64 nvibro = 0;
            qx::type_keyword::get_ikeyword(run.v.nvibro, nvibro, isread);
            if (qx::molden::rdfrq(vib, c.mol.natoms, isread ? nvibro : 3 * c.mol.natoms, control) != 0)
                qx::quit(" abnormal termination");
            qx::molden::rdvib(vib, c.mol.natoms, control);
            req.write_vibrations = true;
        }
        const auto scan = qx::molden::getgrd(control, 2 * c.mol.natoms);
        if (scan.ierr == 0 && scan.ncycles >= 2)
            req.write_history = yes(write_question("WRITE DATA GROUPS [GEOCONV] ETC. (GEOMETRY ",
                                                   "CONVERGENCE DATA) TO ", req.name));
    }
    if (req.stda || req.aomix) {
        qx::geterg_result e;
        qx::geterg(control, run.mpinodes, e, 0, std::cout);
        req.scf_energy = e.istat == 0 ? e.e : 0.0;
        // the energy goes into the file as it stands in the group
        qx::checked_real(req.scf_energy, "", qx::number_domain::finite(), "total SCF energy",
                         "the last line of $energy in " + control);
    }

    std::string content;
    i64 status = qx::molden::wrmolden(content, c, sets, vib, req);
    if (status == 0) status = qx::molden::put_file(req.name, content);
    if (status != 0) {
        std::cout << qx::fstr("(/,1x,a,i2,a,a,/)", "Error ", status, " occurred when trying to write to ",
                              req.name)
                  << qx::lstr(" abnormal termination");
        // The file the user let this run overwrite does not survive as if it were the new output.
        std::error_code ec;
        std::filesystem::remove(req.name, ec);
    }
    // The run ends in the normal way even so, so that the control file is not left marked as in the middle
    // of a qx2molden run for the programs that come next; only the exit status and the missing closing
    // line tell that no file was written.
    qx::quivr_end("qx2molden", run.control, run.mpinodes, run.v, run.start_cpu, run.start_wall, true,
                  run.statistics);
    if (status != 0) {
        std::cout.flush();
        return 1;
    }
    std::cout << " qx2molden ended normally\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qx::set_command_line(argc, argv);
    arguments.assign(argv + std::min(argc, 1), argv + argc);
    return qx::program_main("qx2molden", run);
}
