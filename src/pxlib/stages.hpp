#pragma once
// The perception stages that run after an accepted reading: rings, aromaticity, hydrogen bonds,
// atom invariants and stereo, the unique code, the SMILES and SD writers, formula, weight,
// descriptors and the geometry check. Their tables are process-global like the other records.
#include <string>
#include <vector>

#include "pxlib/records.hpp"

namespace qx::px {

constexpr int maxring = 99;
constexpr int ringrow = 20; // at most 19 ring atoms plus the repeated first one
constexpr int maxhb = 100;

struct ring_tables {
    int nring = 0;
    int nringsys = 0;
    arr1<int, maxbo + 1> iringb{};
    arr1<int, maxbo + 1> nringb{};
    arr1<int, maxat> iringa{};
    arr1<int, maxat> nringa{};
    arr1<int, maxat> minring{};
    arr1<int, maxat> iringsys{}; // ring-system numbers; the descriptor stage puts ring counts here
    arr1<int, maxring> nrsize{};
    arr1<arr1<int, ringrow>, maxring> iringat{};
    arr1<arr1<int, ringrow>, maxring> iringbo{};
    // aromaticity and bond classes
    arr1<int, maxring> iringar{};
    arr1<int, maxat> iarom{};
    arr1<int, maxbo + 1> ibtype{};
};

struct hbond_tables {
    int nihb = 0;
    arr1<arr1<int, 4>, maxat> ifgrp{};
    arr1<arr1<int, 11>, maxhb> ihbrec{};
    arr1<arr1<int, 2>, maxat> ihbmax{};
};

struct stereo_tables {
    arr1<arr1<double, 10>, maxat> atinv{}; // slot 8: atom invariant; slot 9: working rank
    double ucodes[5] = {0, 0, 0, 0, 0};    // 1..4
    int istart = 0;
    int ncentres = 0;
    int nezbonds = 0;
    char cezsum = 'N';
    char crssum = 'N';
    arr1<int, maxat> ialkyl{};
    arr1<int, maxbo + 1> irotb{};
};

extern ring_tables rt;
extern hbond_tables hb;
extern stereo_tables st;

void reset_stage_tables();

// Each returns its result code (0 = accepted) and writes message lines to iout.
int rings(molecule& m, int iout);
int aromat(molecule& m, int iout);
int fdap(molecule& m, int iout);
void c_sdef_frozen(molecule& m, int iout);

// Letter codes and packed numbers.
std::string numtolstr10(double x, double y);
std::string numtolstr(double x);
double sstrtonum_px(const std::string& text, int offset);

// CIP exploration list of the branch from centre ic through its neighbour ib.
struct cip_record {
    int parent = 0;
    int slot = 0; // neighbour position in the parent's row, or dup_marker
    std::string code;
};
constexpr int dup_marker = 223;
constexpr int cip_nmax = 1000;
int cip(const molecule& m, int ic, int ib, std::vector<cip_record>& list);
int compcip(const std::vector<cip_record>& l1, const std::vector<cip_record>& l2);

// Writers. write_smiles returns the SMILES (or leaves m.iwarn at a failure code).
std::string write_smiles(molecule& m, bool kekule, int iout);
struct sdf_output {
    std::string record;
    int ierr = 0;
    std::string file_written; // name of the file, when one was written
};
sdf_output write_sdf(const molecule& m, const std::string& filename, const std::string& title, bool to_file,
                     int iout);
std::string sdf_file_name(const std::string& input_name);
std::string sum_formular();
double molweight(const molecule& m, int ierr, int outunit);

// Descriptors.
struct descriptor_values {
    double rotbdsmod = 0, rbwring = 0, tmult = 0, yalktau = 0, molref = 0, mw = 0;
    int nrotb = 0, nringbonds = 0, nconjb = 0, nbr11 = 0, nalkylat = 0, nalkylgr = 0, noh = 0, namide = 0;
};
void rotatable_bonds(const molecule& m, double ringfac, descriptor_values& d, int iout);
double count_iv_tmult(const molecule& m);
void c_sdef(const molecule& m, descriptor_values& d);
void count_oh_amide(const molecule& m, descriptor_values& d);
double yalk_tau(const molecule& m);
double molar_refraction(const molecule& m, int nringbonds, int nconjb, int outunit);
double volume_estimate(const molecule& m, int k, double x, int& ndefault);
std::string descriptor_line(const molecule& m, const descriptor_values& d);

std::string geocheck(const molecule& m, const std::string& inptext, int outunit);
double getdih(int i, int j, int k, int l);

} // namespace qx::px
