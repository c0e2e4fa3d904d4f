// A run interrupted and restarted from its restart data must go on with the energy history of the run
// that was not interrupted: the restored energies of the last two passes are what the damping rule reads
// in the first pass of the restarted run. Both drivers' histories (the electrons alone, and electrons
// with quantum nuclei) are checked through the same record.
#include "dftlib/scf_dft.hpp"
#include "orvexlib/neo_energy.hpp"
#include "orvexlib/scf_driver.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qx;
using scf::energy_trend;
using scf::history_refs;

// One- and two-particle energies of four passes, each part falling or rising steadily.
const std::vector<double> e1s = {-10.0, -10.5, -10.7, -10.75}, e2s = {5.0, 5.2, 5.3, 5.33};
constexpr double eps = 1e-7, d0 = 0.5, step = 0.05, dmin = 0.1, bound = 0.5;

// The electronic history after pass k (0-based) of the run.
void electronic_pass(scf::energy_history& h, std::size_t k) {
    dfterg_parts p;
    p.enuc = 1.0;
    p.h = e1s[k];
    p.g = e2s[k];
    dfterg(p, h);
}

// The history with quantum nuclei after pass k: one SAO of one irrep per kind with density 1, so that the
// one-particle energy is H and the two-particle energy half of G; the nuclei's energies follow the
// electrons' at a hundredth.
void neo_pass(neo_energies& h, std::size_t k) {
    scf::sao_blocks b;
    b.n = {1};
    b.deg = {1};
    b.labels = {"a"};
    const double d = 1.0, he = e1s[k], ge = 2.0 * e2s[k], hn = 0.01 * e1s[k], gn = 0.02 * e2s[k], mix = 0.0;
    neonewerg(h, 0.0, 1.0, {&b, false, &d, &he, &ge, &mix}, {&b, false, &d, &hn, &gn, &mix}, 0.0);
}

// The electrons' one- and two-particle trends of a history.
std::vector<double> electron_trends(const scf::energy_history& h) {
    return {h.e1_back2, h.e1_prev, h.e1, h.e2_back2, h.e2_prev, h.e2};
}
std::vector<double> electron_trends(const neo_energies& h) {
    return {h.e1e_back2, h.e1e_prev, h.e1e, h.e2e_back2, h.e2e_prev, h.e2e};
}

double damping(const scf::energy_history& h, long n) {
    const energy_trend parts[] = {{h.e1_back2, h.e1_prev, h.e1}, {h.e2_back2, h.e2_prev, h.e2}};
    return scf::next_damping(d0, n, h.de, eps, parts, false, bound, step, dmin);
}

// A run dumped at the head of its fourth pass, its restart data restored into a fresh history, then
// the fourth pass: the electrons' energies of the last three passes are those of the run that went on.
template <class history, class refs_of, class pass_fn> history restarted_run(refs_of refs, pass_fn pass) {
    history straight;
    for (std::size_t k = 0; k < 4; ++k)
        pass(straight, k);
    history first;
    for (std::size_t k = 0; k < 3; ++k)
        pass(first, k);
    scf_restart_state record;
    scf::record_history(scf::history_record(refs(first)), record);
    history restarted;
    scf::restore_history(record, refs(restarted));
    pass(restarted, 3);
    EXPECT_EQ(electron_trends(restarted), electron_trends(straight));
    return restarted;
}

TEST(ScfRestartHistory, BothDriversRestoreTheElectronsHistoryOfTheInterruptedRun) {
    const auto electronic = restarted_run<scf::energy_history>(
        [](scf::energy_history& h) { return history_refs{h.e1_prev, h.e2_prev, h.e1, h.e2, h.etot}; },
        electronic_pass);
    // and so the damping decision of the first restarted pass: lowered by three steps, as both parts kept
    // their direction and the two-electron change is below the bound (a history without the restored
    // passes would raise it)
    EXPECT_DOUBLE_EQ(damping(electronic, 4), d0 - 3.0 * step);
    scf::energy_history fresh;
    electronic_pass(fresh, 3);
    EXPECT_DOUBLE_EQ(damping(fresh, 4), d0 + step);
    // the nuclei start afresh from their start orbitals; the electrons' part is restored alike
    restarted_run<neo_energies>(
        [](neo_energies& h) { return history_refs{h.e1e_prev, h.e2e_prev, h.e1e, h.e2e, h.etot}; }, neo_pass);
}

// The damping rule of both drivers, case by case: pass 2 lowers by one step on a fall of the energy and never
// raises; later passes lower by three steps while every part keeps its direction and the second part's
// last change is below the bound (two steps beyond it), also when the energy rose by less than eps;
// otherwise one step down in pass 3 on a fall, else one step up; never below the minimum, which a start
// below it jumps to. A part that stands still breaks the direction of the electronic rule and keeps it in
// the rule with quantum nuclei.
TEST(ScfDamping, RuleOfBothDrivers) {
    const energy_trend falling = {-10.0, -10.5, -10.7}, rising = {5.0, 5.2, 5.3}, turned = {-10.0, -10.5, -10.4},
                       still = {5.0, 5.0, 5.0};
    struct damping_case {
        const char* name;
        double d;
        long n;
        double de;
        energy_trend e1, e2;
        bool still_keeps;
        double bound, dmin, expect;
    };
    const damping_case cases[] = {
        {"pass 2, fall", 0.5, 2, 0.2, falling, rising, false, 0.5, 0.1, 0.45},
        {"pass 2, no fall", 0.5, 2, 1e-8, falling, rising, false, 0.5, 0.1, 0.5},
        {"pass 2, rise", 0.5, 2, -0.3, turned, rising, false, 0.5, 0.1, 0.5},
        {"steady, small change", 0.5, 4, 0.1, falling, rising, false, 0.5, 0.1, 0.35},
        {"steady, change beyond the bound", 0.5, 4, 0.1, falling, rising, false, 0.05, 0.1, 0.4},
        {"steady, rise below eps", 0.5, 4, -1e-8, falling, rising, false, 0.5, 0.1, 0.35},
        {"steady, rise", 0.5, 4, -0.01, falling, rising, false, 0.5, 0.1, 0.55},
        {"turned, pass 3, fall", 0.5, 3, 0.1, turned, rising, false, 0.5, 0.1, 0.45},
        {"turned, pass 4, fall", 0.5, 4, 0.1, turned, rising, false, 0.5, 0.1, 0.55},
        {"turned, pass 3, no fall", 0.5, 3, 1e-8, turned, rising, false, 0.5, 0.1, 0.55},
        {"at the minimum", 0.12, 4, 0.1, falling, rising, false, 0.5, 0.1, 0.1},
        {"minimum above the start", 0.5, 2, 0.2, falling, rising, false, 0.5, 0.8, 0.8},
        {"still part, electrons", 0.5, 4, 0.1, falling, still, false, 0.5, 0.1, 0.55},
        {"still part, with nuclei", 0.5, 4, 0.1, falling, still, true, 0.5, 0.1, 0.35},
    };
    for (const auto& c : cases) {
        const energy_trend parts[] = {c.e1, c.e2};
        EXPECT_NEAR(scf::next_damping(c.d, c.n, c.de, eps, parts, c.still_keeps, c.bound, step, c.dmin), c.expect,
                    1e-15)
            << c.name;
    }
}

} // namespace
