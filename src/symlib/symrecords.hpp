#pragma once
// How the symmetry operations act on the molecule and its functions: the nuclear exchange table, the
// shell exchange record and the representation matrices (with characters) of Cartesian and real
// angular-momentum functions.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

namespace type_symnuc {

struct symnuc {
    std::int64_t maxnat = 0, nat = 0, mxtrans = 0, ntrans = 0;
    std::vector<std::int64_t> nucimage; // maxnat x mxtrans
    std::int64_t nuniq = 0;
    std::vector<std::int64_t> iuniq, norbit, irepnuc; // maxnat each

    std::int64_t& image(std::int64_t a, std::int64_t k) {
        return nucimage[static_cast<std::size_t>((k - 1) * maxnat + a - 1)];
    }
    std::int64_t image(std::int64_t a, std::int64_t k) const {
        return nucimage[static_cast<std::size_t>((k - 1) * maxnat + a - 1)];
    }
};

void allocate_symnuc(symnuc& rec, std::int64_t maxnat, std::int64_t mxtrans);
void deallocate_symnuc(symnuc& rec);
void copy_symnuc(const symnuc& original, symnuc& image);
void setpl_symnuc(symnuc& rec);

} // namespace type_symnuc

namespace type_symshell {

struct symshell {
    std::int64_t maxorb = 0, ntrans = 0, itrig = 0, nshell = 0, npair = 0;
    std::vector<std::int64_t> iso;    // ntrans x nshell
    std::vector<std::int64_t> invop;  // ntrans
    std::vector<std::int64_t> ishrep; // nshell
    std::vector<std::int64_t> pairrep;

    std::int64_t img(std::int64_t k, std::int64_t s) const {
        return iso[static_cast<std::size_t>((s - 1) * ntrans + k - 1)];
    }
};

void deallocate_symshell(symshell& rec);
std::int64_t sizeof_symshell(const symshell& rec);

} // namespace type_symshell

namespace type_redreps {

struct redreps {
    std::int64_t nrep = 0, nmat = 0, ntrans = 0;
    std::vector<std::int64_t> ndim, ioff;
    std::vector<double> rmat, rchar;
    bool allocated = false;
};

void allocate_redreps(redreps& rec, std::int64_t ntrans, const std::int64_t* ndim, std::int64_t nrep);
void deallocate_redreps(redreps& rec);
std::int64_t sizeof_redreps(const redreps& rec);

} // namespace type_redreps

// Where an exchange table failed: the first nucleus without an image, the operation, and the nearest
// nucleus of its kind to that image (0 when there is none) with its distance.
struct nucex_miss {
    std::int64_t nucleus = 0, operation = 0, nearest = 0;
    double distance = 0.0;
};

// Nuclear exchange table of n nuclei (coordinates 3 per nucleus). ierr in: -1 quiet, else fatal mode;
// out 0 or 1. When kinds are given (one number per nucleus, such as the nuclear charge, and optionally
// the element labels), a nucleus maps only onto nuclei of the same kind. miss, when given, receives
// where the table failed (a quiet caller can then stop with advice of its own).
void nucex(type_symnuc::symnuc& rec, const double* symop, std::int64_t ntrans, double thr,
           const double* coord, std::int64_t n, std::int64_t& ierr, bool print, std::ostream& out,
           const double* charges = nullptr, const std::string* labels = nullptr, nucex_miss* miss = nullptr);

// Exchange table of n embedding sites (point charges, multipoles), in fatal mode. Sites are no nuclei:
// two may share a place (the image takes the first site there in number order), and the product R x
// that makes an image carries the rounding of a site's distance from the origin, so an image matches
// within thr plus site_rounding times that distance. A site without image prints nucex's diagnostics
// and stops with "fatal error in nucex.", naming the site, the operation and the nearest site.
void site_exchange(type_symnuc::symnuc& rec, const double* symop, std::int64_t ntrans, double thr,
                   const double* coord, std::int64_t n, std::ostream& out);
// The relative part of site_exchange's tolerance: a few units of the last place for the product of an
// operation (itself rounded) with a site, twice over where the other site is an image made the same way.
inline constexpr double site_rounding = 32.0 * 2.220446049250313e-16;

// The diagnostics of a failed exchange table: the coordinates and the transformation matrices.
std::string nucex_report(const double* symop, std::int64_t ntrans, const double* coord, std::int64_t n);

// Header of the nuclear and shell exchange tables: "it" and the operation numbers, 24 to a line; the
// numbers beyond 24 continue on lines of the layout of the table rows, (5x,24i3).
std::string operation_table_header(std::int64_t ntrans);

// Cartesian representation matrices of the sets 3 .. ltmax (l = 2 .. ltmax-1) for every operation.
void pdfgtr(std::int64_t ntrans, const double* symop, double* rmat, const std::int64_t* ioff,
            std::int64_t ltmax, std::int64_t iprint, std::int64_t nmat, std::ostream& out);

// Real-function matrices of the sets 3 .. nsets from the Cartesian ones, and the characters of all sets.
void dfgrep(std::int64_t ntrans, const double* symop, std::int64_t nsets, const std::int64_t* ndim,
            std::int64_t iprint, const double* crmat, const std::int64_t* cioff, std::int64_t cnmat,
            double* rmat, const std::int64_t* ioff, std::int64_t nmat, double* rchar, std::ostream& out);

} // namespace qx
