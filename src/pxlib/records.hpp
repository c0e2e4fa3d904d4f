#pragma once
// The molecule record of the perception library: the connection table that the driver owns and
// passes to every stage, and the process-global records that the stages share. Every array is
// indexed from 1 (slot 0 unused) so that atom, bond and slot numbers read as they are written.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace qx::px {

constexpr int maxat = 222; // atoms, hydrogen atoms included
constexpr int maxbo = 222; // bonds
constexpr int maxnb = 6;   // stored neighbour slots per atom

template <class T, int N> using arr1 = std::array<T, N + 1>; // 1-based array of N slots

// Connection table (owned by the driver for one call).
struct molecule {
    int nat = 0;
    int nbo = 0;
    int nhtot = 0;
    arr1<int, maxat> nhyd{};
    arr1<int, maxat> ian{};
    arr1<int, maxat> ncon{};
    arr1<arr1<int, maxnb>, maxat> icon{};  // icon[i][s]
    arr1<arr1<int, maxnb>, maxat> ibcon{}; // ibcon[i][s]
    arr1<arr1<int, 3>, maxbo + 1> ibond{}; // ibond[k][1..3]: atom, atom, order
    // Per bond; the SD reader keeps atom parities here meanwhile, so it holds the larger of both limits.
    arr1<int, std::max(maxbo, maxat)> ibster{};
    arr1<int, maxat> iatpar{};
    arr1<int, maxat> ihyb{};
    int ierr = 0;
    // What made a file unreadable, where a reader can tell ("line 5 of x.sdf: ..."); it follows the
    // error code in the call's error text. Empty otherwise.
    std::string ierr_detail;
    int iwarn = 0;
    int nsdf = 0;
    int keepmol = 0;
    int ipolz = 0;
    int lolf = 0;

    // No atom but hydrogen atoms (link markers count as hydrogens once they are folded).
    bool hydrogens_only() const {
        for (int i = 1; i <= nat; ++i)
            if (ian[i] != 1) return false;
        return true;
    }

    // Appends both ends of bonds 1..nbonds to the neighbour lists (the counts run on past maxnb, so an
    // overfull atom shows in ncon; only maxnb slots are stored).
    void add_bond_neighbours(int nbonds) {
        for (int k = 1; k <= nbonds; ++k) {
            const int a = ibond[k][1], c = ibond[k][2];
            for (auto [x, y] : {std::pair{a, c}, std::pair{c, a}}) {
                ++ncon[x];
                if (ncon[x] <= maxnb) {
                    icon[x][ncon[x]] = y;
                    ibcon[x][ncon[x]] = k;
                }
            }
        }
    }
};

// Record general: perception results and switches shared by the stages.
struct general_record {
    int lpolymer = 0;
    int l3d = 0;
    int ldebug = 0;
    arr1<int, maxat> ichg{};
    arr1<int, maxbo> kekbo{};
    arr1<int, maxat> chgcode{};
    int ntotcharge = 99;
    int nKekule = 0;
    arr1<int, maxat> kekchg{};
    arr1<double, maxbo> bofrac{};
    arr1<double, maxat> hybf{};
    int nsetcharge = 99;
    int lsmiles = 0;
    std::string fullname;
    int nchgsum = 0;
};

// Record dummy: search records of the bond-order assignment, bond ratios and reading flags.
struct dummy_record {
    arr1<arr1<int, 3>, maxbo + 1> bsearch{}; // choice counter, propagation mark, first-structure order
    arr1<double, maxbo> bratio{};
    int lreopen = -1;
    int lzerochg = 1;
    int lccfchg = 1;
    int lstereodb = 0;
    int lchiral = 0;
    arr1<arr1<int, 3>, maxat> iclos{}; // ring-closure record of the SMILES reader
};

struct coord_record {
    arr1<arr1<double, 3>, maxat> xyz{}; // xyz[i][1..3], Angstrom
    std::string cstereo;                // 2000 characters
    int largering = 0;
    arr1<std::array<double, 14>, maxbo> olfval{}; // rotation angles of the OLF bonds ([1] = count)
};

struct pxdb_record {
    std::string keywords; // 800 characters
    bool has(const char* word) const { return keywords.find(word) != std::string::npos; }
};

struct comsdf_record {
    std::string sdfname; // 200 characters
    int nat_next = 0;    // counts of the next record, read ahead
    int nbo_next = 0;
    long lines_read = 0; // lines of the file read so far, so that a message can name a line of any record
};

// Record anamop2: energies of the files read (kcal/mol) and the values of the last MOPAC job.
struct anamop2_record {
    double etot = 0.0;
    double etot2 = 0.0; // dielectric energy of a .cosmo file, the second energy of an old-style one
    double mopheat = 0.0, mopcore = 0.0, mopelec = 0.0, mopdiel = 0.0, moparea = 0.0, mopsum = 0.0;
    double mopxyzline = 0.0;
    double qesp = 0.0; // sum of the fitted surface-potential charges
};

extern general_record general;
extern dummy_record dummy;
extern coord_record coord;
extern pxdb_record pxdb;
extern comsdf_record comsdf;
extern anamop2_record anamop2;

// Puts every global record back to its state at load (the driver then sets its own values).
void reset_records();

} // namespace qx::px
