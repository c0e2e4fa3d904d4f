// Numbers of the analysis options of orvex that no analysis can use ($pop and its densities of states,
// $localize, the spin constraint of $uhf): each is refused where it is read, before the SCF writes its
// results, with the group, the line and the value, a non-zero exit and the input files as they were.
#include <gtest/gtest.h>

#include "number_rows.hpp"

#include <string>
#include <vector>

namespace {

using namespace number_rows;

// Water with the line before $end.
std::function<void(const fs::path&)> with(const std::string& line) {
    return water("control", "$end", line + "\n$end");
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
    // values outside what the quantity can be, and lists that name what is not there
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> outside = {
        {"pop_tw_zero", {"$pop nbo tw=0", "tw= \"0\" is outside 0 < tw="}},
        {"pop_moene_reversed", {"$pop moene 0.0 -1.0", "moene upper end \"-1.0\" is outside 0 <= moene upper end"}},
        {"pop_atoms_out_of_range", {"$pop atoms 1,7", "the atom list is faulty (the indices run from 1 to 3)"}},
        {"pop_mo_out_of_range", {"$pop mulliken mo 1-99", "the MO list is faulty (the indices run from 1 to 24)"}},
        {"pop_idbgl_nan", {"$pop nbo idbgl=nan", "cannot read the integer after idbgl= (\"nan\")"}},
        {"dos_width_tiny", {"$pop dos width=1e-300", "width \"1e-300\" is outside 1e-150 <= width <= 1e+150"}},
        {"dos_points_zero", {"$pop dos points=0", "points \"0\" is outside 1 <= points"}},
        {"dos_points_huge", {"$pop dos points=4611686018427387904", "points 4611686018427387904 would take"}},
        {"localize_thrcont_negative", {"$localize thrcont=-1", "thrcont \"-1\" is outside 0 <= thrcont"}},
        {"localize_sweeps_zero", {"$localize sweeps=0", "sweeps \"0\" is outside 1 <= sweeps"}},
        {"localize_sweeps_nan", {"$localize sweeps=nan", "sweeps \"nan\" is not a finite number"}},
        {"localize_mo_out_of_range",
         {"$localize mo 1-99", "faulty orbital list after mo (the orbitals run from 1 to 24)"}},
    };
    for (const auto& [name, lm] : outside) {
        const auto& [line, message] = lm;
        r.push_back({name, QX_ORVEX, with(line), {place(line.substr(0, line.find(' ')), line) + ": " + message}});
    }
    return r;
}

class PopulationNumbers : public testing::TestWithParam<number_row> {
  protected:
    program_test::run_dirs dirs{"qx_pop_numbers_"};
};

TEST_P(PopulationNumbers, AreRefusedBeforeTheScfWritesItsResults) {
    check_row(GetParam(), dirs.fresh());
}

INSTANTIATE_TEST_SUITE_P(AnalysisOptions, PopulationNumbers, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<number_row>& p) { return p.param.name; });

} // namespace
