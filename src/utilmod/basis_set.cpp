#include "utilmod/basis_set.hpp"

#include "utilib/quit.hpp"

#include <algorithm>

namespace qx::basis_set {

namespace {
std::size_t cap(std::int64_t n) { return std::size_t(std::max<std::int64_t>(n, 0)); }
template <class T> void copy_part(const std::vector<T>& a, std::vector<T>& b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < a.size() && i < b.size(); ++i) b[i] = a[i];
}
} // namespace

void allocate_basisset(std::int64_t mxatoms, std::int64_t mxpt, std::int64_t mxbfao, std::int64_t mxcons,
                       std::int64_t mxshell, std::int64_t lmaxp1, basis& b) {
    deallocate_basisset(b);
    b.lsorted = true;
    b.spherical = true;
    b.natoms = b.mxatoms = mxatoms;
    b.npt = b.mxpt = mxpt;
    b.ncons = b.mxcons = mxcons;
    b.nshell = b.mxshell = mxshell;
    b.mxbfao = mxbfao;
    b.lmaxp1 = lmaxp1;
    b.nbfao = b.nsymbf = b.nbastyp = b.nprimax = 0;
    b.scalfac = 1.0;
    try {
        const std::size_t a = cap(mxatoms), p = cap(mxpt), f = cap(mxbfao), c = cap(mxcons), s = cap(mxshell);
        b.basnam.assign(a + 1, std::string(80, ' '));
        b.bflabel.assign(f + 1, std::string(80, ' '));
        for (auto* v : {&b.ex, &b.cs, &b.exinp, &b.csinp}) v->assign(p + 1, 0.0);
        b.exmin.assign(s + 1, 0.0);
        b.iatbas.assign(a + 1, 0);
        b.nconbas.assign(a + 1, 0);
        for (auto* v : {&b.iconu, &b.lmnp1, &b.ipt1}) v->assign(c + 1, 0);
        for (auto* v : {&b.iopt, &b.ifixc, &b.ifixp}) v->assign(p + 1, 0);
        for (auto* v : {&b.iatsh, &b.lsh, &b.iptsh, &b.icmp1, &b.icmp2, &b.iconsh, &b.nprsh, &b.ncfsh})
            v->assign(s + 1, 0);
        b.ibfsh.assign(s + 2, 0);
        b.isbfsh.assign(s + 2, 0);
        b.litmax.assign(a + 1, 0);
        b.nsfl.assign(cap(lmaxp1) + 1, 0);
    } catch (const std::bad_alloc&) {
        quit("Memory allocation error in allocate_basisset");
    }
    b.allocated = true;
}

void deallocate_basisset(basis& b) {
    for (auto* v : {&b.basnam, &b.bflabel}) v->clear();
    for (auto* v : {&b.ex, &b.cs, &b.exinp, &b.csinp, &b.exmin}) v->clear();
    for (auto* v : {&b.iatbas, &b.nconbas, &b.iconu, &b.lmnp1, &b.ipt1, &b.iopt, &b.ifixc, &b.ifixp, &b.iatsh,
                    &b.lsh, &b.iptsh, &b.ibfsh, &b.icmp1, &b.icmp2, &b.iconsh, &b.nprsh, &b.ncfsh, &b.isbfsh,
                    &b.litmax, &b.nsfl})
        v->clear();
    b.mxatoms = b.mxbfao = b.mxshell = b.mxcons = b.mxpt = 0;
    b.allocated = false;
}

void copy_basisset(const basis& o, basis& im) {
    if (im.mxatoms < o.natoms) quit("image%mxatoms < original%natoms in copy_basisset!");
    if (im.mxbfao < o.nbfao) quit("image%mxbfao < original%nbfao in copy_basisset!");
    if (im.mxpt < o.npt) quit("image%mxpt < original%npt in copy_basisset!");
    if (im.mxshell < o.nshell) quit("image%mxshell < original%nshell in copy_basisset!");
    if (im.mxcons < o.ncons) quit("image%mxcons < original%ncons in copy_basisset!");
    // A shorter function-count table in the image would lose entries: refused like the other capacities.
    if (std::int64_t(im.nsfl.size()) - 1 < o.lmaxp1) quit("image%lmaxp1 < original%lmaxp1 in copy_basisset!");
    im.natoms = o.natoms;
    im.nbfao = o.nbfao;
    im.nshell = o.nshell;
    im.nsymbf = o.nsymbf;
    im.nbastyp = o.nbastyp;
    im.ncons = o.ncons;
    im.npt = o.npt;
    im.nprimax = o.nprimax;
    im.lmaxp1 = o.lmaxp1;
    im.lsorted = o.lsorted;
    im.spherical = o.spherical;
    im.scalfac = o.scalfac;
    const std::size_t na = cap(o.natoms), nf = cap(o.nbfao), np = cap(o.npt), ns = cap(o.nshell), nc = cap(o.ncons);
    copy_part(o.basnam, im.basnam, 0, na + 1);
    copy_part(o.bflabel, im.bflabel, 1, nf + 1);
    for (auto [a, b] : {std::pair{&o.ex, &im.ex}, {&o.cs, &im.cs}, {&o.exinp, &im.exinp}, {&o.csinp, &im.csinp}})
        copy_part(*a, *b, 1, np + 1);
    for (auto [a, b] : {std::pair{&o.iopt, &im.iopt}, {&o.ifixc, &im.ifixc}, {&o.ifixp, &im.ifixp}})
        copy_part(*a, *b, 1, np + 1);
    copy_part(o.exmin, im.exmin, 1, ns + 1);
    for (auto [a, b] : {std::pair{&o.iatsh, &im.iatsh}, {&o.lsh, &im.lsh}, {&o.iptsh, &im.iptsh},
                        {&o.icmp1, &im.icmp1}, {&o.icmp2, &im.icmp2}, {&o.iconsh, &im.iconsh}, {&o.nprsh, &im.nprsh},
                        {&o.ncfsh, &im.ncfsh}})
        copy_part(*a, *b, 1, ns + 1);
    copy_part(o.ibfsh, im.ibfsh, 1, ns + 2);
    copy_part(o.isbfsh, im.isbfsh, 1, ns + 2);
    copy_part(o.iatbas, im.iatbas, 1, na + 1);
    copy_part(o.litmax, im.litmax, 1, na + 1);
    copy_part(o.nconbas, im.nconbas, 0, na + 1);
    for (auto [a, b] : {std::pair{&o.iconu, &im.iconu}, {&o.lmnp1, &im.lmnp1}, {&o.ipt1, &im.ipt1}})
        copy_part(*a, *b, 1, nc + 1);
    copy_part(o.nsfl, im.nsfl, 1, cap(o.lmaxp1) + 1);
}

// One process: nothing moves.
void mpi_bcast_basisset(basis&, const mpiparam&, bool, bool) {}

std::int64_t sizeof_basisset(const basis& b) {
    if (!b.allocated) return 16;
    std::int64_t n = 16;
    auto add = [&](const auto& v, std::int64_t skip) { n += std::int64_t(v.size()) - skip; };
    add(b.basnam, 0);
    add(b.bflabel, 1);
    for (auto* v : {&b.ex, &b.cs, &b.exinp, &b.csinp, &b.exmin}) add(*v, 1);
    add(b.iatbas, 1);
    add(b.nconbas, 0);
    for (auto* v : {&b.iconu, &b.lmnp1, &b.ipt1, &b.iopt, &b.ifixc, &b.ifixp, &b.iatsh, &b.lsh, &b.iptsh, &b.ibfsh,
                    &b.icmp1, &b.icmp2, &b.iconsh, &b.nprsh, &b.ncfsh, &b.isbfsh, &b.litmax, &b.nsfl})
        add(*v, 1);
    return n;
}

void grow_contractions(basis& b, std::int64_t mxcons) {
    for (auto* v : {&b.iconu, &b.lmnp1, &b.ipt1}) v->resize(cap(mxcons) + 1, 0);
    b.mxcons = mxcons;
}

void grow_primitives(basis& b, std::int64_t mxpt) {
    for (auto* v : {&b.ex, &b.cs, &b.exinp, &b.csinp}) v->resize(cap(mxpt) + 1, 0.0);
    for (auto* v : {&b.iopt, &b.ifixc, &b.ifixp}) v->resize(cap(mxpt) + 1, 0);
    b.mxpt = mxpt;
}

} // namespace qx::basis_set
