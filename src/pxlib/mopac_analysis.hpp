#pragma once
// Analysis of a multi-conformer MOPAC run: clusters of energetically equivalent jobs, the files that
// re-optimise their representatives with COSMO, and the merging of conformers by surface similarity.
#include <array>
#include <istream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qx::px {

constexpr int mxcls = 5000;

// Cluster records (fields 1..10: heat, core-core, electronic and dielectric energy, area, SUM value,
// line of the coordinate block, heat rank, class) and the job table (job -> its mopclus, cluster).
struct cluster_tables {
    std::vector<std::array<double, 11>> clus = std::vector<std::array<double, 11>>(1);
    std::map<int, std::pair<int, int>> jobs;
};
extern cluster_tables clusters;

// Puts the job that readmopout has just read into a cluster; returns mopclus.
int clsmopout(double tau, int iout);

// After the last job: one coordinate file per cluster, the COSMO re-optimisation input and the
// similarity input beside the output file; `path` names a file in the data directory whose
// folder the similarity input points to. in91 is the still open output file.
void anamopout(const std::string& path, int iout, std::istream& in91);

// Merges conformers whose surfaces are similar and writes the survivors with their weights to
// "cosmo.cls" in the current folder. confs[i][1..3]: energy, dielectric energy, weight.
void smscls(int n, std::vector<std::array<double, 11>>& confs, const std::string& keywords,
            const std::string& fname, long ncap, std::istream& iunit, int iout);

} // namespace qx::px
