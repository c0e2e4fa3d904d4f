#pragma once
// The relativistic one-electron Hamiltonian of a run: options, decontracted basis, S, T, V and pVp over
// it, decoupling per block (per irrep with symmetry blocking), back-transformation and contraction into
// the per-irrep SAO triangles of the orbital basis.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "intlib/symoneint.hpp"
#include "relhamlib/relham_options.hpp"

namespace qx {

struct calculation;
struct point_group;
struct vcontrol;
struct decontracted_basis;
class sao_layer;

// A scalar decoupling of one block in its orthogonal basis: n x n square S, T, V, W in, H out.
using block_kernel = std::function<void(std::int64_t n, const double* S, const double* T, const double* V,
                                        const double* W, double* H)>;

// The X2C memory estimate in MB of the whole-molecule drivers for a block of dimension n, in whole-number
// arithmetic with every quotient by 2^20 truncated (so a small block reports 1 MB).
std::int64_t x2c_memory_estimate(std::int64_t n, bool two_component);
// The same estimate of the local drivers, from n and the largest atom block m.
std::int64_t local_x2c_memory_estimate(std::int64_t n, std::int64_t m, bool two_component);

// The whole-molecule scalar driver of one block: packed triangles S, T, V, W (n(n+1)/2 each) in, the
// decoupled Hamiltonian back in T. Prints the memory estimate (X2C) and the method line.
void relham_driver_1c(std::int64_t n, std::int64_t order, const std::vector<double>& S, std::vector<double>& T,
                      const std::vector<double>& V, const std::vector<double>& W, bool x2c, bool bss,
                      std::ostream& out);

// The square n x n matrix of a packed antisymmetric triangle: the packed value (k, j), j < k, is the
// element (j, k) and its negative the element (k, j); the diagonal as stored.
std::vector<double> square_of_packed_antisymmetric(const double* p, std::int64_t n);
// Its inverse: the packed value (k, j), j <= k, from the element (j, k).
std::vector<double> packed_of_square_antisymmetric(const std::vector<double>& a, std::int64_t n);
// The packed scalar part T and spin-orbit parts Kx, Ky, Kz of a two-component Hamiltonian (real part hr,
// imaginary part hi, 2n x 2n), read in the orientation of square_of_packed_antisymmetric: T the symmetrised
// alpha-alpha real part, the spin-orbit parts twice the antisymmetric parts of Im h(aa), Re h(ab), Im h(ab).
void pack_two_component(std::int64_t n, const std::vector<double>& hr, const std::vector<double>& hi, double* T,
                        double* Kx, double* Ky, double* Kz);
// The two-component twin of relham_driver_1c: Kx, Ky, Kz packed triangles in, the spin-orbit parts out.
void relham_driver_2c(std::int64_t n, std::int64_t order, const std::vector<double>& S, std::vector<double>& T,
                      const std::vector<double>& V, const std::vector<double>& W, double* Kx, double* Ky, double* Kz,
                      bool x2c, bool bss, std::ostream& out);

// One block of the decoupling stage (dimension n, block number irrep for the symmetry line): orthogonalised
// by the eigenvectors of its overlap with eigenvalues above 1e-14, decoupled, projected back. S and T
// return as the projected overlap and Hamiltonian.
struct block_decoupling {
    const rel_settings* settings = nullptr;
    const block_kernel* kernel = nullptr; // replaces the method drivers when set
    std::int64_t irrep = 0;
    std::string group_symbol;
};
// In two-component runs so holds the block's three packed spin-orbit triangles one after the other; they
// go through the same orthogonalisation and return as the projected spin-orbit parts.
void decouple_block(const block_decoupling& b, std::int64_t n, std::vector<double>& S, std::vector<double>& T,
                    std::vector<double>& V, std::vector<double>& W, std::ostream& out,
                    std::vector<double>* so = nullptr);

// Contraction of a packed matrix over the functions of the decontracted basis d into the
// per-irrep SAO triangles of the orbital basis (over its symmetry-unique shell pairs, through the layer).
// mirror -1 reads x as antisymmetric (the element (c, r) is minus the stored (r, c)) and writes the lower
// triangles of the antisymmetric SAO matrix.
void contrf(const std::vector<double>& x, const decontracted_basis& d, const basis_view& orbital,
            const structure& mol, const sao_layer& layer, std::vector<double>& out, double mirror = 1.0);
// The merged triangle of a complex-pair irrep (label "e", dimension 1 in g) holds both partners; the
// symmetry-unique shell pairs fill it unevenly. For an antisymmetric matrix the two partner blocks are
// averaged and the coupling block is made symmetric (the layer's syredu does the same for a symmetric
// matrix, whose coupling block is antisymmetric). nsao: SAOs per irrep.
void syredu_antisymmetric(const point_group& g, const std::int64_t* nsao, double* mat);

struct symstandv_rel_args {
    const calculation* calc = nullptr;
    const vcontrol* kw = nullptr;
    double x = 50.0;          // screening exponent
    bool two_component = false;
    bool sao_print = false;   // print S and h in the SAO basis at the end
    const block_kernel* kernel = nullptr;
    // two-component runs: the three spin-orbit parts (x, y, z), each as per-irrep SAO triangles
    std::vector<double>* so = nullptr;
};
// S and h of the orbital basis in its per-irrep packed SAO triangles (cleared first).
void symstandv_rel(const symstandv_rel_args& a, std::vector<double>& s, std::vector<double>& h, std::ostream& out);

// The hook of the one-electron Hamiltonian driver that builds h (and S) relativistically.
class relham_oneint_services : public oneint_services {
  public:
    relham_oneint_services(const calculation& c, const vcontrol& kw, std::ostream& out, double x = 50.0);
    void symstandv_rel(bool wants, std::vector<double>* s, std::vector<double>& h) override;

  private:
    const calculation& c_;
    const vcontrol& kw_;
    std::ostream& out_;
    double x_;
};

} // namespace qx
