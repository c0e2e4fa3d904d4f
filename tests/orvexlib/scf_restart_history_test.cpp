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

} // namespace
