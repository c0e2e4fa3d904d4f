// Numbers of the SCF's inputs: the keywords of the control file's table, the SCF option groups, the
// orbital shifts, $fermi, the point group's threshold, the basis exponents and the $atoms options. A value
// no quantity of its field can be is refused where it is read, with its place, line and value, a non-zero
// exit and the inputs as they were; a word that is no integer where an integer is read gets the word
// reader's warning and the run goes on with the default.
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <string>
#include <vector>

namespace {

using namespace number_rows;

// The fragments of a refusal: the group (or keyword) and the file, the line, and what is said of the word.
std::vector<std::string> stop(const std::string& where, const std::string& line, const std::string& why) {
    return {where, "line \"" + line + "\"", why};
}

// The word reader's warning for a word that is no integer.
const std::vector<std::string> not_an_integer = {" i/o-error : input variable is not integer ",
                                                 " WARNING : <rdebbs> could not read properly from string "};

// Water's SCF with line added before $end, refused at place (group or keyword, and file) with why.
number_row added(const std::string& name, const std::string& place, const std::string& line, const std::string& why) {
    return number_row{name, QX_SCF_HARNESS, scf_water(line + "\n"), stop(place, line, why)};
}

// Water's SCF with its control line from turned into line, refused at place with why.
number_row changed(const std::string& name, const std::string& from, const std::string& place,
                   const std::string& line, const std::string& why) {
    return number_row{name, QX_SCF_HARNESS, scf_water("", "control", from, line), stop(place, line, why)};
}

// ---- the keyword table ----
std::vector<number_row> keyword_rows() {
    const std::string table = " in the control file";
    // a word that is no integer: the warning, the default and a converged run
    const auto warned = [&](const std::string& name, std::function<void(const fs::path&)> make) {
        return number_row{name, QX_SCF_HARNESS, std::move(make), not_an_integer, {}, false};
    };
    return {
        added("scftol_huge", "$scftol" + table, "$scftol 1e308", "$scftol \"1e308\" is outside $scftol <= 0.0001"),
        added("scftol_loose", "$scftol" + table, "$scftol 0.9", "$scftol \"0.9\" is outside $scftol <= 0.0001"),
        added("scftol_nan", "$scftol" + table, "$scftol nan", "\"nan\" is not a finite number"),
        changed("scfconv_negative", "$scfconv 10", "$scfconv" + table, "$scfconv -5",
                "$scfconv \"-5\" is outside 1 <= $scfconv"),
        changed("scfconv_zero", "$scfconv 10", "$scfconv" + table, "$scfconv 0",
                "$scfconv \"0\" is outside 1 <= $scfconv"),
        warned("scfconv_nan", scf_water("", "control", "$scfconv 10", "$scfconv nan")),
        warned("scfconv_overflow", scf_water("", "control", "$scfconv 10", "$scfconv=1e999")),
        warned("scfiterlimit_nan", scf_water("$scfiterlimit nan\n")),
        warned("scfiterlimit_inf", scf_water("$scfiterlimit = inf\n")),
        added("scfiterlimit_negative", "$scfiterlimit" + table, "$scfiterlimit -1",
              "$scfiterlimit \"-1\" is outside 0 <= $scfiterlimit"),
        added("scfstart_negative", "$scfstart" + table, "$scfstart -3", "$scfstart \"-3\" is outside 3 <= $scfstart"),
        // a start this loose leaves its trace in the Fock matrix: "converged" 1.2e-4 hartree off
        added("scfstart_loose", "$scfstart" + table, "$scfstart 1", "$scfstart \"1\" is outside 3 <= $scfstart"),
        added("incore_negative", "$incore" + table, "$incore -1", "$incore \"-1\" is outside 0 <= $incore"),
        added("incore_huge", "$incore" + table, "$incore 4611686018427387904",
              "$incore 4611686018427387904 would take"),
        added("thize_zero", "$thize" + table, "$thize 0", "$thize \"0\" is outside 0 < $thize"),
        added("thime_negative", "$thime" + table, "$thime -2", "$thime \"-2\" is outside 0 <= $thime"),
        changed("denconv_zero", "$denconv 1e-8", "$denconv" + table, "$denconv 0",
                "$denconv \"0\" is outside 0 < $denconv"),
        // a density criterion this loose passes any energy change: "converged" after three passes
        changed("denconv_huge", "$denconv 1e-8", "$denconv" + table, "$denconv 1e300",
                "$denconv \"1e300\" is outside 0 < $denconv <= 1"),
        {"smp_cpus_nan", QX_ORVEX, water("control", "$end", "$smp_cpus nan\n$end"), not_an_integer, {}, false},
    };
}

// ---- the SCF option groups: $scfdamp, $scfdiis, $extol, $scfdenapproxl, $scfdebug ----
std::vector<number_row> option_rows() {
    const auto warned = [](const std::string& name, const std::string& groups, std::vector<std::string> said) {
        for (const auto& m : not_an_integer)
            said.push_back(m);
        return number_row{name, QX_SCF_HARNESS, scf_water(groups), said, {}, false};
    };
    return {
        added("scfdamp_start_negative", "$scfdamp in control", "$scfdamp start=-1", "start \"-1\" is outside 0 <= start"),
        added("scfdamp_step_negative", "$scfdamp in control", "$scfdamp start=0.5 step=-0.1",
              "step \"-0.1\" is outside 0 <= step"),
        // weights that hold the start orbitals: the iteration "converges" on them, 7 hartree off
        added("scfdamp_start_huge", "$scfdamp in control", "$scfdamp start=1e12 step=0 min=1e12",
              "start \"1e12\" is outside 0 <= start <= 100"),
        added("scfdamp_min_huge", "$scfdamp in control", "$scfdamp min=1e12", "min \"1e12\" is outside 0 <= min <= 100"),
        added("scfdamp_step_huge", "$scfdamp in control", "$scfdamp step=1e12",
              "step \"1e12\" is outside 0 <= step <= 100"),
        added("scfdiis_qscal_zero", "$scfdiis in control", "$scfdiis qscal=0", "qscal \"0\" is outside 0 < qscal"),
        added("scfdiis_thrd_negative", "$scfdiis in control", "$scfdiis thrd=-1", "thrd \"-1\" is outside 0 <= thrd"),
        // a factor 10^-x that is no number: 10^309 overflows
        added("extol_overflowing", "$extol in control", "$extol -309", "extol \"-309\" is outside -308 <= extol <= 308"),
        // a raised threshold: any real x, as far as the factor 10^-x is a number
        {"extol_negative", QX_SCF_HARNESS, scf_water("$extol -1\n"),
         {"Default threshold for exact HF exchange changed by factor:   10.", "total energy      =    -75.96100927"},
         {}, false},
        {"extol_negative_edge", QX_SCF_HARNESS, scf_water("$extol -300\n"),
         {"changed by factor:  1.00+300", "total energy      =    -75.96100927"}, {}, false},
        warned("scfdiis_maxiter_inf", "$scfdiis maxiter=inf\n", {"Warning: Maxiter changed from"}),
        warned("scfdenapproxl_overflow", "$scfdenapproxl 1e999\n", {}),
        warned("scfdebug_debug_inf", "$scfdebug\n debug inf\n", {}),
    };
}

// ---- $scforbitalshift ----
// Shifts that hold the start orbitals, so that the iteration "converges" on them far from water's energy.
std::vector<number_row> shift_rows() {
    const std::string place = "$scforbitalshift in control";
    const std::string shift = " is outside -100 <= closedshell <= 100";
    return {
        added("shift_closedshell_huge", place, "$scforbitalshift closedshell=1e10", "closedshell \"1e10\"" + shift),
        added("shift_closedshell_negative_huge", place, "$scforbitalshift closedshell=-1e10",
              "closedshell \"-1e10\"" + shift),
        added("shift_automatic_huge", place, "$scforbitalshift automatic=1e12",
              "automatic \"1e12\" is outside automatic <= 10"),
        {"shift_individual_huge", QX_SCF_HARNESS, scf_water("$scforbitalshift individual\n a1 1-3 (1e12)\n"),
         {"line 1 of $scforbitalshift in control, \"a1 1-3 (1e12)\"",
          "shift \"1e12\" is outside -100 <= shift <= 100"}},
        // a negative target gap, however large, is no target: the default one and water's energy
        {"shift_automatic_negative_huge", QX_SCF_HARNESS, scf_water("$scforbitalshift automatic=-1e12\n"),
         {"shift if e(lumo)-e(homo) < 0.10000000", "total energy      =    -75.96100927"}, {}, false},
    };
}

// ---- the open shells of $roothaan ----
std::vector<number_row> roothaan_rows() {
    const std::string closed = "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n";
    // water's triplet-like open shell b2 with the $roothaan line and its parameter line
    const auto open = [&](const std::string& sets, const std::string& parameters) {
        return scf_water("", "control", closed,
                         "$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n$open shells type=1\n b2  1  ( 1 )\n"
                         "$roothaan " + sets + "\n " + parameters + "\n");
    };
    return {
        // no integer: one set of open shells, as for any word that is none
        {"roothaan_sets_nan", QX_SCF_HARNESS, open("nan", "a = 1  b = 2"), not_an_integer, {}, false},
        {"roothaan_sets_negative", QX_SCF_HARNESS, open("-2", "a = 1  b = 2"),
         stop("$roothaan in control", "$roothaan -2", "sets \"-2\" is outside 0 <= sets")},
        {"roothaan_fraction_inf", QX_SCF_HARNESS, open("1", "a = 1/inf  b = 2"),
         {" input variable is not integer ", " a : denominator error "}},
        // a coupling of 1e7 prints the total energy as asterisks; 1.7e308 ended in "too many iterations in tqli"
        {"roothaan_a_huge", QX_SCF_HARNESS, open("1", "a = 1e7  b = 2"),
         {"a of $roothaan in control", "\"1e7\" is outside -1000000 <= the value <= 1000000"}},
        {"roothaan_b_largest", QX_SCF_HARNESS, open("1", "a = 1  b = 1.7e308"),
         {"b of $roothaan in control", "\"1.7e308\" is outside -1000000 <= the value <= 1000000"}},
        {"roothaan_fraction_huge", QX_SCF_HARNESS, open("1", "a = 20000000/2  b = 2"),
         {"a of $roothaan in control", "\"20000000/2\" is outside -1000000 <= the value <= 1000000"}},
        {"rohf_pair_b_huge", QX_SCF_HARNESS,
         open("1", "a = 1  b = 2\n$rohf\n 1b2-1b2 a = 0 b = -1e300/1e-10"),
         {"$rohf in control", "b \"-1e300/1e-10\" is not a finite number"}},
        {"rohf_pair_a_huge", QX_SCF_HARNESS, open("1", "a = 1  b = 2\n$rohf\n 1b2-1b2 a = 2e6 b = 0"),
         {"$rohf in control", "a \"2e6\" is outside -1000000 <= a <= 1000000"}},
        // the edge runs: the functional of b = 1e6 converges on its own minimum
        {"roothaan_b_edge", QX_SCF_HARNESS, open("1", "a = 1  b = 1e6"), {"convergence criteria satisfied after"}, {}, false},
    };
}

// ---- $fermi ----
std::vector<number_row> fermi_rows() {
    const std::string place = "$fermi in control";
    return {
        added("fermi_tmstrt_nan", place, "$fermi tmstrt=nan", "tmstrt \"nan\" is not a finite number"),
        added("fermi_tmend_inf", place, "$fermi tmstrt=500 tmend=inf", "tmend \"inf\" is not a finite number"),
        added("fermi_tmfac_zero", place, "$fermi tmfac=0", "tmfac \"0\" is outside 0 < tmfac"),
        added("fermi_stop_negative", place, "$fermi stop=-1e-3", "stop \"-1e-3\" is outside 0 <= stop"),
        added("fermi_hlcrt_overflow", place, "$fermi hlcrt=1e999", "hlcrt \"1e999\" is not a finite number"),
        // the Fermi level is lost there and the iteration converges on occupations left from before
        added("fermi_tmstrt_huge", place, "$fermi tmstrt=1e12 tmend=300 tmfac=0.9",
              "tmstrt \"1e12\" is outside tmstrt <= 1000000"),
        added("fermi_tmend_huge", place, "$fermi tmend=1e7", "tmend \"1e7\" is outside tmend <= 1000000"),
    };
}

// ---- the point group: $symmetry thrsym ----
std::vector<number_row> symmetry_rows() {
    const auto row = [](const std::string& name, const std::string& value, const std::string& why) {
        return changed(name, "$symmetry c2v", "$symmetry in control", "$symmetry c2v thrsym " + value, why);
    };
    return {
        row("thrsym_negative", "-1", "thrsym \"-1\" is outside 0 < thrsym"),
        row("thrsym_zero", "0.0", "thrsym \"0.0\" is outside 0 < thrsym"),
        // thresholds that no longer tell two operations apart
        {"thrsym_merging_operations", QX_SCF_HARNESS,
         scf_water("", "control", "$symmetry c2v", "$symmetry c2v thrsym 2.9"),
         {"the generators produce 1 operations that differ by thrsym = 2.9 or more; the group c2v has 4",
          "general symmetry treatment failed !"}},
        {"thrsym_closing_operations", QX_SCF_HARNESS,
         scf_water("", "control", "$symmetry c2v", "$symmetry c2v thrsym 2"),
         {"two operations of the group c2v differ by 2.0 which is not more than thrsym = 2.0",
          "general symmetry treatment failed !"}},
        row("thrsym_nan", "nan", "thrsym \"nan\" is not a finite number"),
        row("thrsym_overflow", "1d999", "thrsym \"1d999\" is not a finite number"),
    };
}

// ---- basis exponents and the $atoms options ----
std::vector<number_row> structure_rows() {
    const std::string s_line = " 0.80975975668       1.0000000000";
    const auto atom = [](const std::string& name, const std::string& option, const std::string& why) {
        const std::string from = "o  1    basis=o def2-SVP";
        return changed(name, from, "$atoms in control", from + " " + option, why);
    };
    return {
        {"basis_exponent_tiny", QX_SCF_HARNESS, scf_water("", "basis", s_line, " 1e-300 1.0"),
         {"basis function exponent is outside 1.000e-200 <= s exponent <= 4.504e+12", "in line: 1e-300 1.0",
          "cannot be read in properly from file basis"}},
        atom("atoms_mass_negative", "mass=-1", "mass \"-1\" is outside 0 < mass"),
        atom("atoms_mass_nan", "mass=nan", "mass \"nan\" is not a finite number"),
        atom("atoms_charge_negative", "charge=-8", "charge \"-8\" is outside 0 <= charge"),
        atom("atoms_charge_inf", "charge=inf", "charge \"inf\" is not a finite number"),
        // the group's writer gives the charge in F12.8: from 1000 on it wrote asterisks; the largest double
        // ended the SCF late on an infinite residual
        atom("atoms_charge_beyond_its_field", "charge=1000", "charge \"1000\" is outside 0 <= charge < 999.999999995"),
        atom("atoms_charge_largest_double", "charge=1.7976931348623157e308",
             "charge \"1.7976931348623157e308\" is outside 0 <= charge < 999.999999995"),
        {"atoms_charge_largest_written", QX_SCF_HARNESS,
         scf_water("", "control", "o  1    basis=o def2-SVP", "o  1 \\\n   basis=o def2-SVP \\\n   charge=999.99999999"),
         {"orvex ended normally"}, {}, false},
        atom("atoms_gyromag_overflow", "gyromag=1e999", "gyromag \"1e999\" is not a finite number"),
    };
}

std::vector<number_row> all_rows() {
    std::vector<number_row> rows;
    for (auto section :
         {keyword_rows, option_rows, shift_rows, roothaan_rows, fermi_rows, symmetry_rows, structure_rows})
        for (auto& r : section())
            rows.push_back(std::move(r));
    return rows;
}

class ScfNumbers : public testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_scf_numbers_"};
};

TEST_P(ScfNumbers, AreReadInTheirDomain) {
    check_row(GetParam(), dirs.fresh());
}

INSTANTIATE_TEST_SUITE_P(Readers, ScfNumbers, testing::ValuesIn(all_rows()),
                         [](const testing::TestParamInfo<number_row>& p) { return p.param.name; });

} // namespace
