#pragma once
// The perception stages that run after an accepted reading: rings, aromaticity, hydrogen bonds,
// atom invariants and stereo, the unique code, the SMILES and SD writers, formula, weight,
// descriptors and the geometry check. Their tables are process-global like the other records.
#include <cstdint>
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

// CIP exploration list of the branch from centre ic through its neighbour ib, sphere by sphere.
// A record's code is the path from the branch atom: the atom character of the branch atom, then per
// step the five-character substituent summary of the atom left and the atom character of the atom
// reached. A record keeps only the six characters its step adds and the index of the record it was
// expanded from; codes of one sphere are ranked by integers, and two lists are compared without
// building any text. Spheres are explored only as far as a comparison needs them.
struct cip_record {
    enum kind_t : unsigned char { path, separator, end, literal };
    kind_t kind = path;
    int parent = 0;          // atom the record's atom was reached from
    int slot = 0;            // its position in the parent's neighbour row, or dup_marker
    int from = -1;           // index of the record it was expanded from (-1: the root)
    int depth = 0;           // sphere; the code has 6 * depth + 1 characters
    int rank = 0;            // dense rank of the code within its sphere, 0 = highest
    std::uint64_t chars = 0; // path: the characters the step adds, big-endian; literal: up to 8
    int nchars = 0;          // literal only
};
constexpr int dup_marker = 223;
constexpr int cip_nmax = 1000;

class cip_list {
  public:
    // A list of one record with a fixed code (the ring neighbours of a ring stereo atom).
    void set_literal(const char* code);
    int explored() const { return static_cast<int>(rec_.size()); }

  private:
    friend int cip(const molecule& m, int ic, int ib, cip_list& list);
    friend int compcip(cip_list& l1, cip_list& l2);
    bool grow(); // the next sphere, or the list end; false when nothing was added
    void close_list();
    void capacity_end(std::size_t sep);
    void rank_sphere(std::size_t first);
    int code_bytes(int r, unsigned char* out) const;
    static int compare_records(const cip_list& a, int i, const cip_list& b, int j);

    std::vector<cip_record> rec_;
    const molecule* m_ = nullptr;
    std::size_t lo_ = 0, hi_ = 0; // the current sphere
    int sphere_ = 0;
    bool done_ = true;
    int ierr_ = 0;
};
int cip(const molecule& m, int ic, int ib, cip_list& list);
int compcip(cip_list& l1, cip_list& l2);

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
