// Numbers of the analysis options of orvex that no analysis can use ($pop and its densities of states,
// the groups of the occupation-number analysis, $nbonmb, $localize, the spin constraint of $uhf, the
// partial waves of chargs.ripop): each is refused before the SCF writes its results, with the group, the
// line and the value, a non-zero exit and the input files as they were. Index lists that name what is not
// there are reported by the list reader, and the analysis goes on with the entries it marked.
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace number_rows;

// Water with the line before $end.
std::function<void(const fs::path&)> with(const std::string& line) {
    return water("control", "$end", line + "\n$end");
}

// Water asking for the partial waves an earlier step left in chargs.ripop, with that file.
std::function<void(const fs::path&)> with_ripop(const std::string& file) {
    return [=](const fs::path& d) {
        with("$pop ri")(d);
        std::ofstream(d / "chargs.ripop") << file;
    };
}

// The place of a line of a group in control, as the refusals give it.
std::string place(const std::string& group, const std::string& line) {
    return group + " in control, line \"" + line + "\"";
}

std::vector<number_row> rows() {
    std::vector<number_row> r;
    const std::string not_finite = "is not a finite number";
    // a real field and the words that are no finite number
    for (const auto& [kind, word] : std::vector<std::pair<std::string, std::string>>{
             {"nan", "nan"}, {"inf", "inf"}, {"overflow", "1e999"}}) {
        const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> fields = {
            {"pop_thrpl_", {"$pop thrpl=" + word, "thrpl"}},
            {"pop_tw_", {"$pop nbo tw=" + word, "tw="}},
            {"pop_moene_", {"$pop moene " + word + " 0.0", "moene"}},
            {"dos_width_", {"$pop dos width=" + word, "width"}},
            {"dos_range_", {"$pop dos range=-1.0," + word, "range"}},
            {"localize_thrcont_", {"$localize thrcont=" + word, "thrcont"}},
            {"uhf_spin_constraint_", {"$uhf spin constraint " + word, "spin constraint"}},
        };
        for (const auto& [name, fl] : fields) {
            const auto& [line, field] = fl;
            const std::string group = line.substr(0, line.find(' '));
            r.push_back({name + kind, QX_ORVEX, with(line),
                         {place(group, line) + ": " + field + " \"" + word + "\" " + not_finite}});
        }
    }
    // the same for the groups the occupation-number analysis reads after its MAOs are made ($pop paboon)
    for (const auto& [kind, word] : std::vector<std::pair<std::string, std::string>>{
             {"nan", "nan"}, {"inf", "inf"}, {"overflow", "1e999"}}) {
        const std::vector<std::pair<std::string, std::tuple<std::string, std::string, std::string>>> fields = {
            {"mao_selection_thr_", {"$mao selection", "$mao selection thr=" + word, "thr"}},
            {"sen_threshold_",
             {"$shared electron numbers", "2-center threshold " + word, "2-center threshold"}},
            {"sen_threshold_on_group_line_",
             {"$shared electron numbers", "$shared electron numbers 3-center threshold " + word,
              "3-center threshold"}},
        };
        for (const auto& [name, gf] : fields) {
            const auto& [group, line, field] = gf;
            const std::string lines = line.rfind(group, 0) == 0 ? line : group + "\n" + line;
            r.push_back({name + kind, QX_ORVEX, with("$pop paboon\n" + lines),
                         {place(group, line) + ": " + field + " \"" + word + "\" " + not_finite}});
        }
    }
    // values outside what the quantity can be
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> outside = {
        {"pop_tw_zero", {"$pop nbo tw=0", "tw= \"0\" is outside 0 < tw="}},
        {"pop_idbgl_nan", {"$pop nbo idbgl=nan", "cannot read the integer after idbgl= (\"nan\")"}},
        {"dos_width_tiny", {"$pop dos width=1e-300", "width \"1e-300\" is outside 1e-150 <= width <= 1e+150"}},
        {"dos_points_zero", {"$pop dos points=0", "points \"0\" is outside 1 <= points"}},
        {"dos_points_huge", {"$pop dos points=4611686018427387904", "points 4611686018427387904 would take"}},
        // the default grid spans the orbital energies (about 21 hartree for water): ten points per width
        {"dos_default_grid_huge",
         {"$pop mo 1-24 dos width=1e-12", "a grid of 247790588367760 points (ten per width) would take"}},
        {"localize_sweeps_zero", {"$localize sweeps=0", "sweeps \"0\" is outside 1 <= sweeps"}},
        {"localize_sweeps_nan", {"$localize sweeps=nan", "sweeps \"nan\" is not a finite number"}},
    };
    for (const auto& [name, lm] : outside) {
        const auto& [line, message] = lm;
        r.push_back({name, QX_ORVEX, with(line), {place(line.substr(0, line.find(' ')), line) + ": " + message}});
    }
    // the groups read after the MAOs: the lines before the one that holds the number, its group, the line
    struct later_row {
        std::string name, before, group, line, message;
    };
    for (const auto& l : std::vector<later_row>{
             {"mao_selection_atom_count_nan", "$pop paboon\n$mao selection", "$mao selection", "atom 1 eig nan",
              "\"nan\" is not a finite number"},
             {"sen_threshold_negative", "$pop paboon\n$shared electron numbers", "$shared electron numbers",
              "4-center threshold -0.5", "4-center threshold \"-0.5\" is outside 0 <= 4-center threshold"},
             {"nbonmb_shell_count_negative", "$pop nbo\n$nbonmb", "$nbonmb", "o  s:-1",
              "s: \"-1\" is outside 0 <= s:"},
         })
        r.push_back({l.name, QX_ORVEX, with(l.before + "\n" + l.line), {place(l.group, l.line) + ": " + l.message}});
    // the numbers of chargs.ripop, a file that is there before the run
    for (const auto& [name, file, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"ripop_dipole_nan", "8.5 0.1 0.2 nan\n0.75 0 0 0\n0.75 0 0 0\n",
              "atom 1 in chargs.ripop, line \"8.5 0.1 0.2 nan\": dipole component \"nan\" " + not_finite},
             {"ripop_population_overflow", "8.5 0 0 0\n1e999 0 0 0\n0.75 0 0 0\n",
              "atom 2 in chargs.ripop, line \"1e999 0 0 0\": population \"1e999\" " + not_finite},
             {"ripop_dipole_inf", "8.5 0 0 0\n0.75 0 0 0\n0.75 0 -inf 0\n",
              "atom 3 in chargs.ripop, line \"0.75 0 -inf 0\": dipole component \"-inf\" " + not_finite},
         })
        r.push_back({name, QX_ORVEX, with_ripop(file), {message}});
    // values the options take though they select nothing or everything: the analyses run with them
    struct run_row {
        std::string name, lines;
        std::vector<std::string> message;
    };
    for (const auto& l : std::vector<run_row>{
             {"pop_moene_empty_window", "$pop moene 0.0 -1.0",
              {"MO energy range   0.000E+00  -0.100E+01", "MULLIKEN POPULATION ANALYSIS (CAO-BASIS)"}},
             // an occupancy shift that drowns every occupancy weighs the NAOs alike, up to the largest
             // number (1.7e308 ended in "eigensolver failed (dsyevd info 6)"); 2^62 gives the same charges
             {"pop_tw_largest", "$pop nbo tw=1.7976931348623157e308",
              {"  1  o           -0.68128     1.99986     6.66797     0.01345     8.68128"}},
             {"pop_tw_huge", "$pop nbo tw=4611686018427387904",
              {"  1  o           -0.68128     1.99986     6.66797     0.01345     8.68128"}},
             // the list reader names the orbital beyond the last; those marked before it are localised
             {"localize_mo_out_of_range", "$localize mo 1-99",
              {" <rdlist> : index =    99 lies not within (    1,   24)", "localized orbitals are written to file lmos",
               "norm of all operators is zero"}},
             {"localize_mo_partly_out_of_range", "$localize mo 1-3,99",
              {" <rdlist> : index =    99 lies not within (    1,   24)", " a1       1-2\n b1       \n b2       1\n",
               "LOCALISED MO NO.     3"}},
             {"localize_thrcont_negative", "$localize thrcont=-1",
              {"MO contributions yielding 200.00 % of density:", "Mulliken contributions greater than -1.0000000:"}},
             {"mao_selection_thr_negative", "$pop paboon\n$mao selection thr=-1",
              {"if the eigenvalue is greater than  -1.0",
               "    1 o         14               eig   *  (fix:  5 thr: 14)"}},
         })
        r.push_back({l.name, QX_ORVEX, with(l.lines), l.message, {}, false});
    // read before the run and still there for the analysis, which uses it up
    r.push_back({"ripop_read_by_the_analysis", QX_ORVEX, with_ripop("8.5 0.1 0.2 0.3\n0.75 0 0 0\n0.75 0 0 0\n"),
                 {"AUXILIARY PARTIAL WAVE DECOMOSITION", "   1o     -0.50000   0.10000   0.20000   0.30000"},
                 {},
                 false});
    // a restricted open-shell run, which no analysis sees, keeps the analysis groups it never reads
    r.push_back({"pop_of_a_run_without_analyses", QX_ORVEX,
                 [](const fs::path& d) {
                     for (const char* f : {"basis", "control", "coord", "mos"})
                         fs::copy_file(fs::path(QX_TEST_DATA) / "dpt" / "ch2_rohf_c2v" / f, d / f);
                     replace_in(d, "control", "$end", "$pop thrpl=nan\n$end");
                 },
                 {"orvex ended normally"},
                 {},
                 false});
    // index lists that name what is not there: the list reader's word, and the analysis goes on with what
    // the list marked
    const std::string outside_of_3 = " lies not within (    1,    3)";
    const std::string outside_of_24 = " lies not within (    1,   24)";
    struct list_row {
        std::string name, lines;
        std::vector<std::string> message;
    };
    for (const auto& l : std::vector<list_row>{
             {"pop_atoms_out_of_range", "$pop atoms 1,7", {"index =     7" + outside_of_3}},
             {"pop_mo_out_of_range", "$pop mulliken mo 1-99", {"index =    99" + outside_of_24}},
             {"pop_mosum_out_of_range", "$pop mulliken mosum 0,3", {"index =     0" + outside_of_24}},
             {"mao_selection_atoms_out_of_range",
              "$pop paboon\n$mao selection\natom 2,9 eig 3",
              {"index =     9" + outside_of_3, "... and this is your MAO selection:"}},
             {"special_sen_atoms_out_of_range",
              "$pop paboon\n$special shared electron numbers\n 1,4",
              {"index =     4" + outside_of_3, "atom group", "total projection"}},
         }) {
        std::vector<std::string> message = l.message;
        message[0] = " <rdlist> : " + message[0];
        r.push_back({l.name, QX_ORVEX, with(l.lines), message, {}, false});
    }
    return r;
}

class PopulationNumbers : public testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_pop_numbers_"};
};

TEST_P(PopulationNumbers, AreRefusedBeforeTheScfOrReportedAsTheRunGoesOn) {
    check_row(GetParam(), dirs.fresh());
}

INSTANTIATE_TEST_SUITE_P(AnalysisOptions, PopulationNumbers, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<number_row>& p) { return p.param.name; });

} // namespace
