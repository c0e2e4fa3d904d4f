// Unique SMILES of drug-like molecules, 10,000 calls in process, beside RDKit's canonical SMILES
// (MolToSmiles(MolFromSmiles(s))) of the same list in the same run. The last line printed is the ratio
// of the two times.
#include <GraphMol/GraphMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pxlib/px_perception.hpp"

namespace {

// Drug-like molecules: common drugs and natural products, written from memory (a few may differ
// from the marketed structure in a detail). Each one is read by both programs, which is checked
// before timing.
const char* const molecules[] = {
    "CC(=O)Oc1ccccc1C(=O)O",
    "Cn1cnc2c1c(=O)n(C)c(=O)n2C",
    "CC(C)Cc1ccc(cc1)C(C)C(=O)O",
    "CC(=O)Nc1ccc(O)cc1",
    "COc1ccc2cc(ccc2c1)[C@H](C)C(=O)O",
    "OC(=O)Cc1ccccc1Nc1c(Cl)cccc1Cl",
    "CC(C(=O)O)c1cccc(c1)C(=O)c1ccccc1",
    "COc1ccc2n(c(C)c(CC(=O)O)c2c1)C(=O)c1ccc(Cl)cc1",
    "Cc1ccc(cc1)-c1cc(nn1-c1ccc(cc1)S(N)(=O)=O)C(F)(F)F",
    "CN(C)C(=N)NC(=N)N",
    "CC(C)NCC(O)COc1ccc(CC(N)=O)cc1",
    "CC(C)NCC(O)COc1cccc2ccccc12",
    "COCCc1ccc(OCC(O)CNC(C)C)cc1",
    "CC(C)(C)NCC(O)c1ccc(O)c(CO)c1",
    "COC(=O)C1=C(C)NC(C)=C(C1c1ccccc1[N+](=O)[O-])C(=O)OC",
    "CCOC(=O)C1=C(COCCN)NC(C)=C(C1c1ccccc1Cl)C(=O)OC",
    "C[C@H](CS)C(=O)N1CCC[C@H]1C(=O)O",
    "CCOC(=O)[C@H](CCc1ccccc1)N[C@@H](C)C(=O)N1CCC[C@H]1C(=O)O",
    "NCCCC[C@H](N[C@@H](CCc1ccccc1)C(=O)O)C(=O)N1CCC[C@H]1C(=O)O",
    "CCCCc1nc(Cl)c(CO)n1Cc1ccc(cc1)-c1ccccc1-c1nn[nH]n1",
    "CCCCC(=O)N(Cc1ccc(cc1)-c1ccccc1-c1nn[nH]n1)[C@@H](C(C)C)C(=O)O",
    "NS(=O)(=O)c1cc(C(=O)O)c(NCc2ccco2)cc1Cl",
    "NS(=O)(=O)c1cc2c(cc1Cl)NCNS2(=O)=O",
    "CC(=O)S[C@@H]1CC2=CC(=O)CC[C@]2(C)[C@H]2CC[C@@]3(C)[C@@H](CC[C@@]34CCC(=O)O4)[C@H]12",
    "CC(C)c1c(C(=O)Nc2ccccc2)c(-c2ccccc2)c(-c2ccc(F)cc2)n1CC[C@@H](O)C[C@@H](O)CC(=O)O",
    "CCC(C)(C)C(=O)O[C@H]1C[C@@H](C)C=C2C=C[C@H](C)[C@H](CC[C@@H]3C[C@@H](O)CC(=O)O3)[C@@H]21",
    "CC(=O)CC(c1ccccc1)c1c(O)c2ccccc2oc1=O",
    "COC(=O)[C@H](c1ccccc1Cl)N1CCc2sccc2C1",
    "COc1ccc2[nH]c(nc2c1)S(=O)Cc1ncc(C)c(OC)c1C",
    "CNC(=C[N+](=O)[O-])NCCSCc1ccc(CN(C)C)o1",
    "CN=C(NC#N)NCCSCc1[nH]cnc1C",
    "CCOC(=O)N1CCC(=C2c3ccc(Cl)cc3CCc3cccnc23)CC1",
    "OC(=O)COCCN1CCN(CC1)C(c1ccccc1)c1ccc(Cl)cc1",
    "CN(C)CCOC(c1ccccc1)c1ccccc1",
    "CNCCC(Oc1ccc(cc1)C(F)(F)F)c1ccccc1",
    "CN[C@H]1CC[C@@H](c2ccc(Cl)c(Cl)c2)c2ccccc12",
    "CN(C)CCCC1(OCc2cc(ccc12)C#N)c1ccc(F)cc1",
    "Fc1ccc(cc1)[C@@H]1CCNC[C@H]1COc1ccc2OCOc2c1",
    "COc1ccc(cc1)C(CN(C)C)C1(O)CCCCC1",
    "CN(C)CCC=C1c2ccccc2CCc2ccccc12",
    "CN(C)CCCN1c2ccccc2CCc2ccccc12",
    "CN1C(=O)CN=C(c2ccccc2)c2cc(Cl)ccc12",
    "Cc1nnc2CN=C(c3ccccc3)c3cc(Cl)ccc3-n12",
    "OC1N=C(c2ccccc2Cl)c2cc(Cl)ccc2NC1=O",
    "OC1(CCN(CCCC(=O)c2ccc(F)cc2)CC1)c1ccc(Cl)cc1",
    "CN(C)CCCN1c2ccccc2Sc2ccc(Cl)cc12",
    "Cc1cc2Nc3ccccc3N=C(N3CCN(C)CC3)c2s1",
    "Cc1nc2CCCCn2c(=O)c1CCN1CCC(CC1)c1noc2cc(F)ccc12",
    "OCCOCCN1CCN(CC1)C1=Nc2ccccc2Sc2ccccc12",
    "Clc1cccc(N2CCN(CCCCOc3ccc4CCC(=O)Nc4c3)CC2)c1Cl",
    "NC(=O)N1c2ccccc2C=Cc2ccccc12",
    "O=C1NC(=O)C(N1)(c1ccccc1)c1ccccc1",
    "CCCC(CCC)C(=O)O",
    "Nc1nnc(c(N)n1)-c1cccc(Cl)c1Cl",
    "NCC1(CC(=O)O)CCCCC1",
    "CC[C@H](N1CCCC1=O)C(N)=O",
    "CN1CC[C@]23c4c5ccc(O)c4O[C@H]2[C@@H](O)C=C[C@H]3[C@H]1C5",
    "COc1ccc2C[C@H]3N(C)CC[C@@]45[C@@H](Oc1c24)[C@@H](O)C=C[C@@H]35",
    "COc1cccc(c1)C1(O)CCCCC1CN(C)C",
    "CCC(=O)N(C1CCN(CCc2ccccc2)CC1)c1ccccc1",
    "CCC(=O)C(CC(C)N(C)C)(c1ccccc1)c1ccccc1",
    "CCN(CC)CC(=O)Nc1c(C)cccc1C",
    "CCN(CC)CCOC(=O)c1ccc(N)cc1",
    "CC1(C)S[C@@H]2[C@H](NC(=O)[C@H](N)c3ccc(O)cc3)C(=O)N2[C@H]1C(=O)O",
    "CC1(C)S[C@@H]2[C@H](NC(=O)Cc3ccccc3)C(=O)N2[C@H]1C(=O)O",
    "CC1=C(N2[C@H](SC1)[C@H](NC(=O)[C@H](N)c1ccccc1)C2=O)C(=O)O",
    "OC(=O)c1cn(C2CC2)c2cc(N3CCNCC3)c(F)cc2c1=O",
    "C[C@H]1COc2c(N3CCN(C)CC3)c(F)cc3c(=O)c(cn1c23)C(=O)O",
    "Cc1cc(NS(=O)(=O)c2ccc(N)cc2)no1",
    "COc1cc(Cc2cnc(N)nc2N)cc(OC)c1OC",
    "Cc1ncc(n1CCO)[N+](=O)[O-]",
    "NNC(=O)c1ccncc1",
    "OC[C@@H](NC(=O)C(Cl)Cl)[C@H](O)c1ccc(cc1)[N+](=O)[O-]",
    // one literal in two pieces (the parentheses tell clang it is meant)
    ("CC[C@@H]1[C@@]([C@@H]([C@H](C(=O)[C@@H](C[C@@]([C@@H]([C@H]([C@@H]([C@H](C(=O)O1)C)O[C@H]2C[C@@]([C@H]"
     "([C@@H](O2)C)O)(C)OC)C)O[C@H]3[C@@H]([C@H](C[C@H](O3)C)N(C)C)O)(C)O)C)C)O)(C)O"),
    "OC(Cn1cncn1)(Cn1cncn1)c1ccc(F)cc1F",
    "CC(=O)N1CCN(CC1)c1ccc(OC[C@H]2CO[C@](Cn3ccnc3)(O2)c2ccc(Cl)cc2Cl)cc1",
    "Nc1nc2n(COCCO)cnc2c(=O)[nH]1",
    "CCOC(=O)C1=C[C@@H](OC(CC)CC)[C@H](NC(C)=O)[C@@H](N)C1",
    "CN(Cc1cnc2nc(N)nc(N)c2n1)c1ccc(cc1)C(=O)N[C@@H](CCC(=O)O)C(=O)O",
    "CCC(=C(c1ccccc1)c1ccc(OCCN(C)C)cc1)c1ccccc1",
    "Cc1ccc(NC(=O)c2ccc(CN3CCN(C)CC3)cc2)cc1Nc1nccc(n1)-c1cccnc1",
    "COc1cc2ncnc(Nc3ccc(F)c(Cl)c3)c2cc1OCCCN1CCOCC1",
    "Fc1c[nH]c(=O)[nH]c1=O",
    "ClCCN(CCCl)P1(=O)NCCCO1",
    "C[C@]12CC[C@H]3[C@@H](CCC4=CC(=O)CC[C@]34C)[C@@H]1CC[C@@H]2O",
    "C[C@]12CC[C@H]3[C@@H](CCc4cc(O)ccc34)[C@@H]1CC[C@@H]2O",
    "CC(=O)[C@H]1CC[C@H]2[C@@H]3CCC4=CC(=O)CC[C@]4(C)[C@H]3CC[C@]12C",
    "C[C@]12CCC(=O)C=C1CC[C@@H]1[C@@H]2[C@@H](O)C[C@@]2(C)[C@H]1CC[C@]2(O)C(=O)CO",
    "C[C@@H]1C[C@H]2[C@@H]3CCC4=CC(=O)C=C[C@]4(C)[C@@]3(F)[C@@H](O)C[C@]2(C)[C@@]1(O)C(=O)CO",
    "C[C@]12CC(=O)[C@H]3[C@@H](CCC4=CC(=O)C=C[C@]34C)[C@@H]1CC[C@]2(O)C(=O)CO",
    "CC(C)CCC[C@@H](C)[C@H]1CC[C@H]2[C@@H]3CC=C4C[C@@H](O)CC[C@]4(C)[C@H]3CC[C@]12C",
    "N[C@@H](Cc1cc(I)c(Oc2cc(I)c(O)c(I)c2)c(I)c1)C(=O)O",
    "CCCc1nn(C)c2c1nc([nH]c2=O)-c1cc(ccc1OCC)S(=O)(=O)N1CCN(C)CC1",
    "CN1CC(=O)N2[C@@H](C1=O)Cc1c([nH]c3ccccc13)[C@H]2c1ccc2OCOc2c1",
    "COc1cc2CC(CC3CCN(Cc4ccccc4)CC3)C(=O)c2cc1OC",
    "CC12CC3CC(C)(C1)CC(N)(C3)C2",
    "N[C@@H](Cc1ccc(O)c(O)c1)C(=O)O",
    "NCCc1ccc(O)c(O)c1",
    "CNC[C@H](O)c1ccc(O)c(O)c1",
    "NCCc1c[nH]c2ccc(O)cc12",
    "COc1ccc2[nH]cc(CCNC(C)=O)c2c1",
    "CN1CCC[C@H]1c1cccnc1",
    "COC(=O)[C@H]1[C@@H]2CC[C@H](C[C@@H]1OC(=O)c1ccccc1)N2C",
    "CN1[C@H]2CC[C@@H]1CC(C2)OC(=O)C(CO)c1ccccc1",
    "COc1ccc2nccc([C@@H](O)[C@@H]3C[C@@H]4CCN3C[C@@H]4C=C)c2c1",
    "CCN(CC)CCCC(C)Nc1ccnc2cc(Cl)ccc12",
    "CNS(=O)(=O)Cc1ccc2[nH]cc(CCN(C)C)c2c1",
    "Cn1c2CCC(Cn3ccnc3C)C(=O)c2c2ccccc12",
    "CC(C)(O)c1ccccc1CC[C@@H](SCC1(CC(=O)O)CC1)c1cccc(c1)/C=C/c1ccc2ccc(Cl)cc2n1",
    "N[C@@H](CC(=O)N1CCn2c(C1)nnc2C(F)(F)F)Cc1cc(F)c(F)cc1F",
    "Cc1cnc(cn1)C(=O)NCCc1ccc(cc1)S(=O)(=O)NC(=O)NC1CCCCC1",
    "CCc1ccc(CCOc2ccc(CC3SC(=O)NC3=O)cc2)nc1",
    "O=c1[nH]cnc2[nH]ncc12",
    "COc1cc2CC[C@H](NC(C)=O)C3=CC(=O)C(OC)=CC=C3c2c(OC)c1OC",
    "Cn1c2nc[nH]c2c(=O)n(C)c1=O",
    "COC(=O)Nc1nc2cc(ccc2[nH]1)C(=O)c1ccccc1",
    "O=C(C1CCCCC1)N1CC2N(CCc3ccccc23)C(=O)C1",
    "CN(C)[C@@H]1[C@@H]2C[C@@H]3C(=C(O)c4c(O)cccc4[C@@]3(C)O)C(=O)[C@]2(O)C(O)=C(C(N)=O)C1=O",
};
// One benchmark iteration makes this many calls, so the time the console reports for a sweep is
// for 10,000 SMILES, not for one. Both sweeps use the same constant, which keeps their ratio a
// comparison of equal work.
constexpr int calls = 10000;

// Runs the px perception on one SMILES and returns the text it leaves in the buffer. A refusal
// comes back as text too: main takes an empty string or one starting with ERROR as a sign that the
// input was not read.
std::string unique_smiles(const char* s) {
    // The buffer is allocated once, on the first call, and reused after that, so the timed calls
    // do not pay for it. All calls share it, so this function must not run on two threads at once.
    static std::vector<char> buf(qx::px::result_capacity);
    // The input length is passed without its terminating zero, and the capacity passed is exactly
    // the size the buffer was allocated with; the two must change together.
    qx::px::px_fwrapper(s, static_cast<int>(std::strlen(s)), buf.data(), qx::px::result_capacity, 3);
    // Builds a new string from the characters up to the first zero byte, so the result stays valid
    // when the next call overwrites the buffer.
    return buf.data();
}

// The parse, the canonical writing and the release of the molecule all happen inside the call, so
// the sweep times all three, as the benchmark intends.
std::string rdkit_smiles(const char* s) {
    std::unique_ptr<RDKit::ROMol> m(RDKit::SmilesToMol(s));
    // SmilesToMol gives a null pointer for a SMILES it cannot parse; the empty string returned
    // then is what main counts as refused.
    return m ? RDKit::MolToSmiles(*m) : std::string();
}

// Shared loop of both benchmarks: f takes a C string and returns a std::string, so building and
// freeing the result is timed alike on both sides.
template <class F> void sweep(benchmark::State& state, F f) {
    // The entry count comes from the array itself, so molecules can be added or removed without
    // touching the loop.
    constexpr int n = sizeof molecules / sizeof molecules[0];
    // Every iteration starts again at the first molecule and wraps round with k % n. If n does not
    // divide 10,000, the first entries get one call more than the rest, the same ones in both
    // sweeps.
    for (auto _ : state)
        for (int k = 0; k < calls; ++k)
            benchmark::DoNotOptimize(f(molecules[k % n]));
    // Total SMILES handled over all iterations, from which the library derives the
    // items-per-second column.
    state.SetItemsProcessed(state.iterations() * calls);
}

void BM_unique_smiles(benchmark::State& state) {
    sweep(state, unique_smiles);
}
void BM_rdkit_canonical_smiles(benchmark::State& state) {
    sweep(state, rdkit_smiles);
}
// The reporter finds the two times by these registered names. An added Arg would extend the name
// with a suffix, and the ratio line would then silently disappear. Both need the same time unit as
// well, since the stored times are in the unit set here.
BENCHMARK(BM_unique_smiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rdkit_canonical_smiles)->Unit(benchmark::kMillisecond);

// The console report, and at the end the ratio of the two sweeps.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    // The library hands over finished runs here; the base class call prints the usual table rows.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Aggregate rows such as mean or median are skipped. With repetitions under one name, each
        // run overwrites the one before, so the last repetition counts.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) time_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    // Called after the last benchmark, when both times are known.
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A filter on the command line can leave out either benchmark; the ratio is then not
        // printed. For example, 50 ms against 200 ms prints 0.25, so values below 1 mean the px
        // code is faster.
        auto ours = time_.find("BM_unique_smiles"), theirs = time_.find("BM_rdkit_canonical_smiles");
        if (ours != time_.end() && theirs != time_.end())
            std::printf("unique SMILES / RDKit canonical SMILES time: %.2f\n", ours->second / theirs->second);
    }

  private:
    // Real time per iteration, keyed by benchmark name.
    std::map<std::string, double> time_;
};

} // namespace

// Checks the whole list first, then runs the benchmarks through the ratio reporter.
int main(int argc, char** argv) {
    int refused = 0;
    for (const char* s : molecules) {
        // This first pass also allocates the static buffer of unique_smiles before any timing
        // starts.
        const std::string ours = unique_smiles(s), theirs = rdkit_smiles(s);
        // rfind with position 0 matches only at the start of the string, so it is a prefix test.
        if (ours.empty() || ours.rfind("ERROR", 0) == 0 || theirs.empty()) {
            std::fprintf(stderr, "not read by both: %s (%s)\n", s, ours.c_str());
            // The loop goes on after a refusal, so one run lists all the molecules that need
            // attention.
            ++refused;
        }
    }
    // No timing is done if any molecule was refused, because a quick refusal would distort the
    // ratio.
    if (refused > 0) return 1;
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
