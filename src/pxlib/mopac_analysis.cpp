// Clusters of a multi-conformer MOPAC run, the files written for their COSMO re-optimisation, and
// the merging of conformers by surface similarity.
#include "pxlib/mopac_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>

#include "pxlib/fields.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/records.hpp"
#include "pxlib/stop.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

// Groups the jobs of a run into clusters, writes coordinate and input files for the cluster
// representatives, and separately thins out conformers by similarity. clsmopout runs after a job
// has been read and fills the table below, counting clusters in anamop1.nclus. anamopout runs
// after the last job, when heat ranks can be given, and goes through the output file again for the
// coordinates. Both use slots from 1 on, so slot 0 stays empty. smscls leaves this table alone and
// works on the caller's confs and a similarity file.
cluster_tables clusters;

namespace {

bool contains(const std::string& s, const char* t) {
    return s.find(t) != std::string::npos;
}

// A number of at least two digits, with a leading zero below 10.
std::string two_digits(int r) {
    return r < 10 ? "0" + std::to_string(r) : std::to_string(r);
}

// Clusters ordered by one field, ascending; of two equal values the later cluster comes first.
std::vector<int> order_by(int field) {
    const int n = anamop1.nclus;
    std::vector<int> idx(static_cast<std::size_t>(n));
    std::iota(idx.begin(), idx.end(), 1);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        const double va = clusters.clus[static_cast<std::size_t>(a)][field];
        const double vb = clusters.clus[static_cast<std::size_t>(b)][field];
        return va < vb || (va == vb && a > b);
    });
    return idx;
}

// Reading starts right behind the first occurrence of word, so word has to include its equals
// sign: SMSCLS=0.9 gives 0.9.
double option_real(const std::string& keywords, const char* word, double dflt) {
    const std::size_t p = keywords.find(word);
    if (p == std::string::npos) return dflt;
    double v = dflt;
    ld_items(std::string_view(keywords).substr(p + std::char_traits<char>::length(word))).next(v);
    return v;
}

} // namespace

// The first cluster within all three limits takes the job. The limits are measured from the
// representative, which moves when a member of lower heat joins, so the clustering depends on the
// order of the jobs.
int clsmopout(double tau, int iout) {
    auto& cl = clusters.clus;
    const anamop2_record& j = anamop2;
    int found = 0;
    for (int c = 1; c <= anamop1.nclus && found == 0; ++c) {
        auto& r = cl[static_cast<std::size_t>(c)];
        // The negated form lets a NaN energy fail the test, so such a job opens its own cluster.
        // With tau 1, heats must differ by less than 0.25.
        if (!(std::fabs(j.mopheat - r[1]) < 0.25 * tau && std::fabs(j.mopcore - r[2]) < 10 * tau &&
              std::fabs(j.mopelec - r[3]) < 5 * tau))
            continue;
        found = c;
        // A stored NaN would lose no comparison, so it is replaced explicitly.
        if (std::isnan(r[4]) || j.mopdiel < r[4]) r[4] = j.mopdiel;
        // Class 1 stays once set, even if a later member lowers the dielectric energy again.
        if (std::fabs(r[4]) < 1) r[9] = 1;
        if (j.mopheat < r[1]) {
            // The lower heat's values represent the cluster; its dielectric energy stays the
            // smallest of the members.
            const double diel = r[4];
            r[1] = j.mopheat;
            r[2] = j.mopcore;
            r[3] = j.mopelec;
            r[5] = j.moparea;
            r[6] = j.mopsum;
            r[7] = j.mopxyzline;
            r[8] = 0;
            r[4] = diel;
        }
    }
    if (found == 0) {
        // Tested before the counter goes up, so a refused job leaves nclus and the table
        // unchanged.
        if (anamop1.nclus >= mxcls) {
            write_line(iout, "ERROR: ncls.gt.mxcls");
            throw stop_error("ERROR: ncls.gt.mxcls");
        }
        found = ++anamop1.nclus;
        if (cl.size() <= static_cast<std::size_t>(found)) cl.resize(static_cast<std::size_t>(found) + 1);
        cl[static_cast<std::size_t>(found)] = {
            0,         j.mopheat, j.mopcore,    j.mopelec, j.mopdiel,
            j.moparea, j.mopsum,  j.mopxyzline, 0,         std::fabs(j.mopdiel) < 1 ? 1.0 : 2.0,
            0};
    }
    // Keeps the cluster number, not the rank, because ranks exist only after anamopout has sorted.
    // A repeated job number overwrites its entry.
    clusters.jobs[anamop1.mopjobs] = {anamop1.mopclus, found};
    return anamop1.mopclus;
}

// Files are named by heat rank but written in the order of their coordinate blocks, so one forward
// pass over in91 serves all clusters.
void anamopout(const std::string& path, int iout, std::istream& in91) {
    const std::string base = trim_right(anamop1.mopfile);
    const bool cosmo_run = contains(base, "cosmo");
    const std::size_t dot = base.find(".out");
    // For run.out the stem is run and rank 3 becomes rung03.xyz; run_cosmo.out leads to
    // run_cosmoc03.xyz.
    const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    const int n = anamop1.nclus;
    auto& cl = clusters.clus;

    // Rank 1 is the lowest heat. The ranks must be stored before the loop below, which builds the
    // file names from them.
    const std::vector<int> by_heat = order_by(1);
    for (int r = 0; r < n; ++r)
        cl[static_cast<std::size_t>(by_heat[static_cast<std::size_t>(r)])][8] = r + 1;
    const std::vector<int> visit = order_by(7);

    std::ofstream unit9;
    const std::string method = pxdb.has(" PM3") ? "PM3 " : "AM1 ";
    if (!cosmo_run) unit9.open(stem + "_cosmo.dat");

    // A stream that has been read to its end can hold the fail bit, and seekg does nothing until
    // that is cleared.
    in91.clear();
    in91.seekg(0);
    std::string line;
    long at = 0; // lines of the output file read so far
    for (int s = 0; s < 2 && read_line(in91, line, 120); ++s)
        ++at;
    for (int v = 0; v < n; ++v) {
        const int c = visit[static_cast<std::size_t>(v)];
        const auto& r = cl[static_cast<std::size_t>(c)];
        const int rank = static_cast<int>(r[8]);
        const std::string xyzname = stem + (cosmo_run ? "c" : "g") + two_digits(rank) + ".xyz";
        std::string l = "cluster " + iw(v + 1, 5) + iw(rank, 5);
        for (int f : {1, 2, 3, 4, 9})
            l += fw(r[f], 14, 5);
        write_line(iout, l + " " + xyzname);

        // The block's first atom line is line r[7] of the output file.
        while (at < static_cast<long>(r[7]) - 1 && read_line(in91, line, 120))
            ++at;
        std::ofstream unit8(xyzname);
        unit8 << iw(anamop1.mopnat1, 5) << "   " << pad_to(xyzname, 30) << "\n";
        unit8 << "cluster energy " << fw(r[1], 20, 5) << fw(r[9], 20, 5) << " " << pad_to(anamop1.moptext, 9)
              << "\n";
        if (!cosmo_run) {
            unit9 << method << "NOARC PREC 1SCF DEBUG GEO-OK MMOK "
                  << "GNORM=0.5 MMCCROK MMSFAOK COSWRT +\n";
            unit9 << "EPS=78.4 CRSDEF "
                  << (anamop1.mopchg == 0 ? std::string("NOINTER ")
                                          : "CHARGE=" + std::to_string(anamop1.mopchg))
                  << "\n";
            unit9 << "COSMO reoptimization of conformer\n";
            std::string cosname = xyzname;
            // Searching from the end leaves an xyz inside the stem untouched.
            cosname.replace(cosname.rfind("xyz"), 3, "cos");
            unit9 << cosname << "\n";
        }
        while (read_line(in91, line, 120)) {
            ++at;
            if (line[15] == ' ') break;
            // A two-letter symbol starts at index 14, a one-letter symbol at 15. Either way atom
            // begins with the symbol, which the COSMO input takes as its first two characters.
            const std::string atom = line[14] != ' ' ? line.substr(14, 46) : line.substr(15, 45);
            unit8 << trim_right(atom) << "\n";
            if (cosmo_run) continue;
            ld_items items(std::string_view(line).substr(17));
            double x[3] = {0, 0, 0};
            for (double& q : x)
                if (!items.next(q)) q = 0.0;
            unit9 << atom.substr(0, 2);
            for (double q : x)
                unit9 << fw(q, 12, 5) << " 1";
            unit9 << "\n";
        }
        // The blank line ends the geometry, so the next conformer can follow in the same MOPAC
        // input.
        if (!cosmo_run) unit9 << "\n";
    }
    // The map yields the jobs in ascending number; the last column is the heat rank of the job's
    // cluster.
    for (const auto& [job, entry] : clusters.jobs)
        write_line(iout, (ld_line() << "move" << job << entry.first
                                    << static_cast<int>(cl[static_cast<std::size_t>(entry.second)][8]))
                             .s);
    if (cosmo_run) return;
    unit9.close();
    std::ofstream sim(stem + "_sim.inp");
    const std::string p = trim_right(path);
    const std::size_t slash = p.rfind('/');
    sim << "ACTION=1 STRDIR=. MOLSIMX={1,0} SMSCLS=0.9 WGT_EDIEL=1.0\n";
    sim << "SMSMAT PXDBDIR=" << (slash == std::string::npos ? std::string() : p.substr(0, slash))
        << (method == "PM3 " ? " PM3" : "    ") << "\n\n";
    // These names must match the cos names written into the COSMO input above: same stem, g and
    // rank.
    for (int r = 1; r <= n; ++r)
        sim << stem << "g" << two_digits(r) << ".cos\n";
}

// Works in two passes over the weights in confs, which the caller sees changed: a merged conformer
// gets minus the index of the one that took it, and weights of zero or less are not written out.
void smscls(int n, std::vector<std::array<double, 11>>& confs, const std::string& keywords,
            const std::string& fname, long ncap, std::istream& iunit, int iout) {
    // Counts 8 bytes for each entry of the triangular matrix; 100 conformers need 40400. Starting
    // with 8.0 keeps the product out of int arithmetic.
    if (8.0 * n * (n + 1) / 2.0 > 70.0 * static_cast<double>(ncap)) {
        write_line(iout, "ERROR: suasdb array too small for SMSCLS");
        throw stop_error("ERROR: suasdb array too small for SMSCLS");
    }
    const double c = 0.1 * option_real(keywords, "WGT_EDIEL=", 1.0);
    auto E = [&](int i) -> double { return confs[static_cast<std::size_t>(i)][1]; };
    auto D = [&](int i) -> double { return confs[static_cast<std::size_t>(i)][2]; };
    auto w = [&](int i) -> double& { return confs[static_cast<std::size_t>(i)][3]; };
    std::vector<double> S(static_cast<std::size_t>(n) * (n + 1) / 2 + 1, 0.0);
    // Packed upper triangle with indices from 1: the pairs (2,3) and (3,2) both map to entry 2 + 3
    // = 5.
    auto sim = [&](int i, int j) -> double& {
        if (i > j) std::swap(i, j);
        return S[static_cast<std::size_t>(i + j * (j - 1) / 2)];
    };
    iunit.clear();
    iunit.seekg(0);
    std::string line;
    // Each row is preceded by one line that is skipped, then has one value per line from the
    // diagonal on. The last row is not read; its single entry is set to 1 below.
    for (int i = 1; i <= n - 1; ++i) {
        read_line(iunit, line, 200);
        for (int j = i; j <= n; ++j) {
            double v = 0.0;
            if (read_line(iunit, line, 200)) ld_items(line).next(v);
            // With weight 1, dielectric energies 5 apart scale the similarity by exp(-0.5), about
            // 0.61.
            sim(i, j) = v * std::exp(-std::fabs(D(i) - D(j)) * c);
        }
    }
    if (n >= 1) sim(n, n) = 1.0;
    // Without the option the limit is 0, and a positive similarity is enough to merge.
    const double t = option_real(keywords, "SMSCLS=", 0.0);
    const bool debug = keywords.find("DEBUG") != std::string::npos;

    for (int l = 1; l <= n - 1; ++l) {
        double W = w(l);
        for (int m = l + 1; m <= n; ++m) {
            if (debug)
                write_line(iout, (ld_line() << "DEBUG: simij" << l << m << fw(W, 12, 5) << fw(E(l), 12, 5)
                                            << fw(E(m), 12, 5) << fw(w(m), 12, 5) << fw(D(l), 12, 5)
                                            << fw(D(m), 12, 5) << fw(sim(l, m), 12, 5))
                                     .s);
            if (w(m) > 0 && sim(l, m) > t) {
                // The factor is 1/0.59, so a member 0.59 higher in energy adds about 37 percent of
                // its weight.
                W += w(m) * std::exp((E(l) - E(m)) * 1.6949152542372883);
                w(m) = -l;
                write_line(iout,
                           "NOTE: clustered" + iw(l, 6) + iw(m, 6) + fw(sim(l, m), 10, 5) + fw(t, 10, 5));
            }
        }
        w(l) = W;
    }
    // Going downward, a survivor that has already taken others can itself be taken by a lower
    // index.
    for (int i = n - 1; i >= 1; --i) {
        if (w(i) <= 0) continue;
        for (int l = i + 1; l <= n; ++l) {
            if (w(l) <= 0) continue;
            const double g = (E(l) - E(i)) / 0.5899999737739563;
            // The limit falls as the energy gap grows, but not below t squared. With t = 0.9 it is
            // 0.914 at g = 0, 0.887 at g = 10 and 0.81 from about g = 40.
            if (sim(i, l) > std::max(t * t, std::exp(-(1 - t) * (0.03 * g + 0.9)))) {
                const double before = w(l);
                w(l) = -i;
                w(i) += before * g;
            }
        }
    }

    // The longer .cosmo has to be tested first, since it also contains .cos.
    const std::string ext = contains(fname, ".cosmo") ? ".cosmo" : contains(fname, ".ccf") ? ".ccf" : ".cos";
    const std::string ext6 = pad_to(ext, 6);
    std::ofstream out("cosmo.cls");
    iunit.clear();
    iunit.seekg(0);
    read_line(iunit, line, 120);
    const bool old = keywords.find("OLDCLSFILE") != std::string::npos;
    const std::string fn = trim_right(fname);
    for (int i = 1; i <= n; ++i) {
        // Read before the weight test, because line i of the first row names conformer i and a
        // skipped read would shift the names. The blanks keep substr(9) in range.
        if (!read_line(iunit, line, 120)) line = std::string(120, ' ');
        if (w(i) <= 0) continue;
        std::string name;
        if (old) {
            const std::size_t e = fn.find(ext);
            // Drops the two digits before the extension: rung01.cos leaves rung, and conformer 12
            // becomes rung12.cos.
            const std::size_t stem_end = e == std::string::npos || e < 2 ? fn.size() : e - 2;
            name = (fn.substr(0, stem_end) + two_digits(i) + ext6).substr(0, stem_end + 8);
        } else {
            name = up_to_first_blank(line.substr(9)) + ext6;
        }
        out << name << fw(w(i), 15, 4) << fw(E(i), 15, 4) << "\n";
    }
}

} // namespace qx::px
