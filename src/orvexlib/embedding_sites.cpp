/*
 * Builds the set of point charges and multipoles around the molecule and computes its
 * electrostatic energy with the nuclei. rdmtpembed drives the run: readpointcharges reads the
 * options and the site records, ptchrd removes duplicates, adds symmetry images and fills the set,
 * and rap_em sums the energy that is added to enuc. allocate_multmom refuses a set that still has
 * content, so a reused set has to be released first. The accessors count sites and components from
 * 1, and the moments are stored with the site index running fastest.
 */
#include "orvexlib/embedding_sites.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

#include "intlib/oneint_kernels.hpp"
#include "pelib/pe_multipoles.hpp"
#include "pelib/pe_read.hpp"
#include "symlib/point_group.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

using i64 = std::int64_t;
using type_multmom::multmom;

namespace type_multmom {

// Sizes the arrays and fills them with zeros: 2 sites of rank 1 with 4 values get 6 coordinates, 8
// moments and 4 exponents, one per site and rank, also when gaussian is false. Negative counts are
// treated as 0. A set allocated without sites has empty arrays and can be allocated again.
void allocate_multmom(multmom& s, i64 nsites, i64 mxrank, i64 nvalues, bool gaussian) {
    if (!s.xyz.empty() || !s.moments.empty() || !s.exponents.empty())
        quit("allocate_multmom: the site set is already allocated");
    s.nsites = nsites;
    s.mxrank = mxrank;
    s.nvalues = nvalues;
    s.gaussian = gaussian;
    const auto n = static_cast<std::size_t>(std::max<i64>(nsites, 0));
    s.xyz.assign(3 * n, 0.0);
    s.moments.assign(n * static_cast<std::size_t>(std::max<i64>(nvalues, 0)), 0.0);
    s.exponents.assign(mxrank < 0 ? 0 : n * static_cast<std::size_t>(mxrank + 1), 0.0);
}

void deallocate_multmom(multmom& s) {
    s = multmom{};
    s.nsites = s.mxrank = s.nvalues = 0;
}

void mpi_bcast_multmom(multmom&, const type_mpiparam::mpiparam&, bool) {}

} // namespace type_multmom

// Adds up the Cartesian components (l + 1)(l + 2) / 2 of the ranks 0 to mxrank: 1, 4, 10 and 20
// for mxrank 0 to 3.
i64 multipole_values(i64 mxrank) { return (mxrank + 1) * (mxrank + 2) * (mxrank + 3) / 6; }

// Fills set k (from 1) with the dipoles of record k, one vector per polarizable site, spread over
// the full list of pe.nmul sites. The other sites and the charge slot keep the zeros of the
// allocation. sets must already have k elements, and set k must be unallocated.
void readindmoms(std::vector<multmom>& sets, const pe_data::pe_record& pe, i64 k, i64 unit) {
    const i64 npol = pe.npol;
    std::vector<double> rec(static_cast<std::size_t>(3 * npol));
    if (npol > 0) getrec(unit, rec, 3 * npol, k);
    multmom& s = sets.at(static_cast<std::size_t>(k - 1));
    type_multmom::allocate_multmom(s, pe.nmul, 1, 4, false);
    i64 next = 0;
    for (i64 i = 1; i <= pe.nmul; ++i) {
        if (!(static_cast<std::size_t>(i - 1) < pe.polarizable.size() &&
              pe.polarizable[static_cast<std::size_t>(i - 1)]))
            continue;
        // The record holds x for the npol sites, then y, then z: with npol = 2 the y of the second
        // site is rec[1 * 2 + 1]. The counter goes on past npol without reading, so that the test
        // below catches too many marked sites as well as too few.
        if (next < npol)
            for (i64 c = 0; c < 3; ++c)
                s.moment(i, c + 2) = rec[static_cast<std::size_t>(c * npol + next)];
        ++next;
    }
    if (next != npol) quit("readindmoms:  inconsistent number of polarizable sites has been found");
}

namespace {

// Each coordinate is tested on its own, so the neighbourhood is a cube, not a sphere, and a
// difference of exactly thr does not match.
bool coincide(const double* a, const double* b, double thr) {
    return std::fabs(a[0] - b[0]) < thr && std::fabs(a[1] - b[1]) < thr && std::fabs(a[2] - b[2]) < thr;
}

void image(const std::vector<double>& ops, i64 g, const double* r, double* out) {
    apply_symop(ops.data() + 9 * (g - 1), r, out);
}

} // namespace

// Replaces set by the accepted records plus their symmetry images and returns the number of images
// added. A record is x, y, z, then lay.nvalues moments, then the exponents if the charges are
// smeared. With nocheck both the search for duplicates and the images are left out, so the sites
// are taken as they come.
i64 ptchrd(const std::vector<std::vector<double>>& records, const site_record_layout& lay,
           const std::vector<double>& ops, i64 nop, double thr, multmom& set, std::ostream& out) {
    modtrace("init", "ptchrd");
    const i64 nv = lay.nvalues;
    // accepted sites, each as its whole record
    std::vector<const std::vector<double>*> kept;
    for (const auto& rec : records) {
        bool dup = false;
        if (!lay.nocheck)
            for (const auto* k : kept)
                if (coincide(rec.data(), k->data(), thr)) {
                    dup = true;
                    break;
                }
        if (dup) {
            out << fstr("(/,' WARNING <chgtmp> : the point charge definition',/,' x = ',f12.6,' y = ',f12.6,"
                        "' z = ',f12.6,' q = ',f12.6,/,' has been skipped',/)",
                        rec);
            continue;
        }
        kept.push_back(&rec);
    }

    // Every accepted site with its whole orbit under the group: an image that falls on an earlier or later
    // site (or on an image already made) is left out, the rest are new sites.
    std::vector<std::vector<double>> sites;
    i64 added = 0;
    const bool expand = nop > 1 && !lay.nocheck;
    const double charge_thr = 1.0e-6; // charges are given to six decimals
    // An image is a copy of the record with a new position and its moments unrotated, which holds
    // for charges only; higher ranks therefore stop here.
    if (expand && lay.mxrank > 0) quit("No symmetry yet for multipole embedding!");
    for (std::size_t i = 0; i < kept.size(); ++i) {
        sites.push_back(*kept[i]);
        if (!expand) continue;
        // Operation 1 is taken as the identity, since the site itself has just been stored. With
        // four operations, a site that they all leave in place gets no image, and one in a general
        // position gets three.
        for (i64 g = 2; g <= nop; ++g) {
            std::vector<double> im = *kept[i];
            image(ops, g, kept[i]->data(), im.data());
            const std::vector<double>* known = nullptr;
            // The given sites are looked through first, later ones included, so no image is made
            // where the input lists the partner further down. known may point into sites, so it is
            // used before the push_back below, which can move the elements.
            for (std::size_t j = 0; j < kept.size() && !known; ++j)
                if (coincide(im.data(), kept[j]->data(), thr)) known = kept[j];
            for (std::size_t j = 0; j < sites.size() && !known; ++j)
                if (coincide(im.data(), sites[j].data(), thr)) known = &sites[j];
            if (known) {
                // H in symmetry blocks keeps only the totally symmetric part of the sites' potential: an
                // image on a site of another charge would lose the rest of it without a word
                if (std::fabs((*known)[3] - im[3]) > charge_thr)
                    quit(std::string(
                             trim_right(fstr("(a,f10.4,a,3f12.6,a,f10.4)", " <ptchrd> : the image of charge",
                                             im[3], " at", std::vector<double>(im.begin(), im.begin() + 3),
                                             " lies on a site of charge", (*known)[3]))) +
                         "; the point charges do not have the symmetry of the point group: run in a subgroup "
                         "they keep ($symmetry c1 always does)");
                continue;
            }
            sites.push_back(std::move(im));
            ++added;
        }
    }

    type_multmom::deallocate_multmom(set);
    type_multmom::allocate_multmom(set, static_cast<i64>(sites.size()), lay.mxrank, nv, lay.gaussian);
    for (i64 s = 1; s <= set.nsites; ++s) {
        const auto& rec = sites[static_cast<std::size_t>(s - 1)];
        for (int d = 0; d < 3; ++d)
            set.xyz[static_cast<std::size_t>(3 * (s - 1) + d)] = rec[static_cast<std::size_t>(d)];
        for (i64 c = 1; c <= nv; ++c)
            set.moment(s, c) = rec[static_cast<std::size_t>(2 + c)];
        if (lay.gaussian) {
            // One exponent on a site line serves every rank; the polarizable-embedding reader gives one
            // per rank.
            for (i64 r = 1; r <= lay.mxrank + 1; ++r) {
                // The exponents stand behind 3 coordinates and nv values. With rank 1 and nv = 4,
                // a site line has its single exponent at index 7 for both ranks, while a daltoninp
                // record has them at 7 and 8.
                const std::size_t at = static_cast<std::size_t>(3 + nv + (lay.daltoninp ? r - 1 : 0));
                set.exponent(s, r) = rec[at];
            }
        }
    }
    if (added > 0)
        out << fstr("(/,' number of point charges after symmetrization = ',i10,/,/)", set.nsites);
    modtrace("exit", "ptchrd");
    return added;
}

namespace {

struct pc_options {
    double thr = 1.0e-6, skipcharge = 1.0e-10;
    i64 mxrank = 0, nvalues = 1;
    bool nocheck = false, gaussians = false, list = false, selfenergy = false;
};

// The real behind an option word, in its domain; no number there stops with the option's own message.
double real_after(const std::string& line, i64 iend, const number_domain& d, std::string_view field,
                  std::string_view message, std::string_view where) {
    std::string rest = line.substr(static_cast<std::size_t>(iend));
    double v = 0.0;
    if (next_real_in(rest, v, d, field, where) <= 0) quit(message);
    return v;
}

// The integer behind an option word, in its domain. A word that is no integer (abc, 2.5, nan, 1e999)
// stops with the option's own message, as a missing one does.
i64 int_after(const std::string& line, i64 iend, const number_domain& d, std::string_view field,
              std::string_view message, std::string_view where) {
    i64 v = 0;
    if (!read_count_in(first_word(line.substr(static_cast<std::size_t>(iend))), v, d, field, where)) quit(message);
    return v;
}

void read_options(const std::string& line, const std::string& file, pc_options& o, pe_data::pe_record& pe) {
    const std::string where = number_place("$point_charges", file, line);
    i64 start = 14, ibeg = 0, iend = 0;
    for (;;) {
        nextwd(line, start, ibeg, iend);
        if (ibeg == 0) break;
        const std::string w =
            line.substr(static_cast<std::size_t>(ibeg - 1), static_cast<std::size_t>(iend - ibeg + 1));
        // The number behind an option is not skipped here: the next pass meets it as a word, finds
        // no branch for it and goes on, as it does for an unknown word.
        start = iend;
        if (w == "thr") {
            // two sites closer than thr in each coordinate are one; at thr <= 0 no site, not even a site
            // and its own image under the group, would be one, and the images would be counted twice
            o.thr = real_after(line, iend, number_domain::positive(), "thr", "reading thr in point_charges", where);
        } else if (w == "skipcharge") {
            o.skipcharge = real_after(line, iend, number_domain::non_negative(), "skipcharge",
                                      "reading skipcharge in point_charges", where);
        } else if (w == "mxrank") {
            o.mxrank = int_after(line, iend, number_domain::integer(), "mxrank", "fatal error reading mxrank in $point_charges.",
                                 where);
            if (o.mxrank < 0 || o.mxrank > 3) quit("illegal value for mxrank in $point_charges.");
            o.nvalues = multipole_values(o.mxrank);
        } else if (w == "nocheck") {
            o.nocheck = true;
        } else if (w == "gaussians") {
            o.gaussians = true;
            pe.gaussians = true;
        } else if (w == "selfenergy") {
            o.selfenergy = true;
        } else if (w == "pe") {
            pe.pe = true;
        } else if (w == "daltoninp") {
            pe.daltoninp = true;
        } else if (w == "mmdamp") {
            pe.mmdamp = true;
        } else if (w == "nomb") {
            pe.nomb = true;
        } else if (w == "rmin") {
            pe.rmin = real_after(line, iend, number_domain::non_negative(), "rmin", "error reading $point_charges.", where);
        } else if (w == "longprint") {
            pe.longprint = int_after(line, iend, number_domain::integer(), "longprint", "error reading $point_charges.", where);
        } else if (w == "iskip") {
            pe.iskip = int_after(line, iend, number_domain::integer(), "iskip", "error reading $point_charges.", where);
            if (pe.iskip != 1 && pe.iskip != 2) quit("iskip set to an unsupported option!");
        } else if (w == "rmax") {
            pe.rmax = real_after(line, iend, number_domain::non_negative(), "rmax", "error reading $point_charges.", where);
        } else if (w == "list") {
            o.list = true;
        } else if (w == "ccdens") {
            // This word switches its flag off, unlike the others, which switch one on or read a
            // number.
            pe.ccdens = false;
        } else if (w == "keeprmat") {
            pe.keeprmat = true;
        }
    }
}

void empty_set(multmom& set) {
    type_multmom::deallocate_multmom(set);
    type_multmom::allocate_multmom(set, 0, 0, 1, false);
}

} // namespace

// Leaves set empty, without an error, when the control file has no $point_charges group. Once the
// group is there, a missing reference target, an unreadable site or an empty list stops the run.
// The options are read before the sites because they fix how many numbers a site line has.
void readpointcharges(multmom& set, std::vector<multmom>& indsets, pe_data::pe_record& pe, bool& selfenergy,
                      const readpointcharges_args& a, std::ostream& out) {
    selfenergy = false;
    // The word pe on the header line sets this same flag in read_options, so as long as it stands,
    // a further call with the same record gives an empty set.
    if (pe.pe) {
        empty_set(set);
        return;
    }
    const std::string ctl(trim_right(a.control));
    if (!read_point_charges_group(ctl).found) {
        empty_set(set);
        return;
    }
    std::string file(80, ' ');
    i64 ifile = 0, iback = 0;
    i64 unit = file_utils::getunit(ctl);
    namfil(unit, ctl, file, "$point_charges", 14, "file", 4, 1, ifile, 1, iback);
    file_utils::releaseunit(unit);
    if (iback != 0) quit("point charges not found in input file");
    const std::string holder(trim_right(file));
    const point_charges_group grp = read_point_charges_group(holder);
    if (!grp.found) quit("point charges not found in input file");
    const std::string& line = grp.line;

    pc_options o;
    read_options(line, holder, o, pe);
    selfenergy = o.selfenergy;
    if (o.selfenergy && o.gaussians) quit("Self interaction not implemented for gaussian charges");
    // A smeared site has one number more, its exponent. At mxrank 3 that makes 20 + 1 = 21, the
    // largest count let through. With daltoninp the site lines are not read by the loop below, so
    // nothing is added.
    const i64 nread = o.nvalues + (o.gaussians && !pe.daltoninp ? 1 : 0);
    if (nread > 21) quit("nvalues out of range in readpointcharges!");

    std::vector<std::vector<double>> records;
    site_record_layout lay{o.mxrank, o.nvalues, o.gaussians, pe.daltoninp, o.nocheck};
    if (!pe.pe && !pe.daltoninp) {
        for (const std::string& site : grp.body) {
            std::string l = site;
            const std::string where = number_place("$point_charges", holder, site);
            std::vector<double> v(static_cast<std::size_t>(3 + nread));
            // the position, the charge and the further values; the message names the line and the word
            for (std::size_t k = 0; k < v.size(); ++k) {
                const quantity& q = k < 3 ? site_position : k == 3 ? site_charge : site_value;
                if (next_real_in(l, v[k], q.accepted(), q.name, where) <= 0) quit("error reading point charges site");
            }
            // Weak sites are dropped only for plain charges; with higher ranks a zero charge may
            // come with a dipole that counts. If this leaves no record at all, the run stops
            // below.
            if (o.nvalues == 1 && std::fabs(v[3]) < o.skipcharge) continue;
            // a smeared charge of zero or negative exponent has no finite density or potential
            if (o.gaussians && !(v.back() > 0.0)) quit(where + ": the Gaussian exponent is not positive");
            records.push_back(std::move(v));
        }
        if (!grp.ended) quit("error reading point charges site: the file ends inside $point_charges");
    } else {
        pe.inpfile = holder;
        if (a.mol == nullptr) quit("fatal error while reading pe data");
        i64 ierr = 0;
        records = read_pedata(pe, o.mxrank, o.nvalues, ierr, *a.mol, a.nindsets, out);
        if (ierr != 0) quit("fatal error while reading pe data");
        // lay was filled before the call, so the rank and the number of values are taken over
        // again from o; otherwise ptchrd could read the records with an outdated layout.
        lay.mxrank = o.mxrank;
        lay.nvalues = o.nvalues;
    }
    if (records.empty()) quit("found $point_charges but no sites");

    out << fstr("(/,a,/,' point charges',/,a,/,/,' number of point charges read in = ',i10,/)",
                std::string(72, '-'), std::string(72, '-'), static_cast<i64>(records.size()));
    out << fstr("(a,d10.2,/)", " distance threshold set to ", o.thr);
    if (o.selfenergy) out << fstr("(a,/)", " self interaction will be included");
    if (o.gaussians) out << fstr("(a,/)", " use gaussian smeared charges instead of point charges");
    if (o.nocheck)
        out << fstr("(a,a,/)", "No check for symmetry or overlap of",
                    " point charges - nocheck keyword found !");

    if (a.nindsets >= 2) {
        // A record is 3 * npol reals of 8 bytes. Record k goes to slot k - 1, and slot 1 is left
        // alone because record 2 is not read here. There are at least four slots even when only
        // the first is filled.
        i64 u = file_utils::open_da(trim_right(a.indfile), 3 * pe.npol * 8);
        if (indsets.size() < 4) indsets.resize(4);
        readindmoms(indsets, pe, 1, u);
        if (a.nindsets >= 4) {
            readindmoms(indsets, pe, 3, u);
            readindmoms(indsets, pe, 4, u);
        }
        file_utils::releaseunit(u, "keep");
    }

    ptchrd(records, lay, a.ops, a.nop, o.thr, set, out);

    // A negative a.listing suppresses the table, 0 leaves the choice to the word list, and a
    // positive value forces it.
    const bool listing = a.listing > 0 || (a.listing == 0 && o.list);
    if (listing && set.nsites >= 1) {
        if (!set.gaussian) {
            out << fstr("(4(11x,a))", "x", "  y", "  z", "charge");
        } else {
            out << fstr("(5(11x,a))", "x", "  y", "  z", "exp", "charge");
        }
        for (i64 i = 1; i <= set.nsites; ++i) {
            std::vector<double> v(set.xyz.begin() + 3 * (i - 1), set.xyz.begin() + 3 * i);
            if (set.gaussian) v.push_back(set.exponent(i, 1));
            for (i64 c = 1; c <= set.nvalues; ++c)
                v.push_back(set.moment(i, c));
            out << fstr(set.gaussian ? "(3x,5f14.6)" : "(3x,4f14.6)", v);
        }
    }
    type_multmom::mpi_bcast_multmom(set, a.process);
}

// The moments come separately from set so that a caller can pass corrected values with the same
// positions and exponents. The result is the interaction with the nuclei, plus that among the
// sites if selfenergy is set.
double rap_em(const multmom& set, const std::vector<double>& moments, const structure& mol, bool selfenergy,
              double screen, std::ostream& out) {
    const i64 ns = set.nsites, L = set.mxrank, nv = set.nvalues;
    const auto M = [&](i64 k, i64 c) { return moments[static_cast<std::size_t>((c - 1) * ns + k - 1)]; };
    if (!set.gaussian && L > 3) quit("mxrnk out of range in rap_em!");
    if (set.gaussian && L > 2) quit("gaussian smeared is only implemented up to rank 2");

    // The order of storage changes here: moments has the sites running fastest, y the components,
    // so the values of site k start at y + (k - 1) * nv.
    const std::vector<double> y = traceless_moments(L, ns, moments);

    double energy = 0.0;
    const auto Z = [&](i64 a) { return mol.charge[static_cast<std::size_t>(a)]; };
    const auto R = [&](i64 a) { return mol.xyz.data() + 3 * a; };
    if (!set.gaussian) {
        for (i64 a = 0; a < mol.natoms; ++a) {
            // Centres without charge are passed over, so a site may share a place with one of them
            // and not run into the distance stop below.
            if (!(std::fabs(Z(a)) > 1.0e-10)) continue;
            for (i64 k = 1; k <= ns; ++k) {
                if (L == 0 && !(std::fabs(M(k, 1)) > 1.0e-10)) continue;
                const double* S = set.xyz.data() + 3 * (k - 1);
                const double r = std::hypot(S[0] - R(a)[0], S[1] - R(a)[1], S[2] - R(a)[2]);
                if (r < 1.0e-10) quit(" <rap_em> : cold fusion ");
                if (L == 0) {
                    energy += M(k, 1) * Z(a) * (1.0 / r);
                    continue;
                }
                double phi = 0.0, field[3];
                multipole_potential_field(L, y.data() + (k - 1) * nv, S, R(a), phi, field);
                energy += Z(a) * phi;
            }
        }
    } else {
        std::vector<charge_site> nuclei;
        for (i64 a = 0; a < mol.natoms; ++a)
            if (std::fabs(Z(a)) > 1.0e-10) nuclei.push_back({R(a)[0], R(a)[1], R(a)[2], Z(a), 0.0});
        const double eps = std::exp(-screen);
        std::vector<charge_site> kept;
        for (i64 l = 0; l <= L; ++l) {
            // first is the number of components of the lower ranks: 0, 1 and 4 for l = 0, 1 and 2,
            // with n = 1, 3 and 6 values from there on.
            const i64 n = ncart(static_cast<int>(l)), first = l * (l + 1) * (l + 2) / 6;
            std::vector<double> W(static_cast<std::size_t>(n));
            for (i64 k = 1; k <= ns; ++k) {
                const double* yk = y.data() + (k - 1) * nv + first;
                double norm = 0.0;
                for (i64 c = 0; c < n; ++c)
                    norm += yk[c] * yk[c];
                if (std::sqrt(norm) < 1.0e-10) continue;
                const double a = set.exponent(k, l + 1);
                // g gives exp(-a r^2) unit charge. The factor 2a comes from differentiating the
                // Gaussian once and makes a unit dipole. 4a^2 / 3 belongs to the second derivative
                // with the 1/3 of the quadrupole; the other term of that derivative falls away
                // because the moments in y are traceless.
                const double g = std::pow(a / std::numbers::pi, 1.5);
                const double N = l == 0 ? g : (l == 1 ? 2.0 * a * g : 4.0 * a * a / 3.0 * g);
                const double* S = set.xyz.data() + 3 * (k - 1);
                shell sa, sb;
                sa.O = {S[0], S[1], S[2]};
                sa.l = static_cast<int>(l);
                sa.alpha = {a};
                sa.contr = {N};
                sb.O = sa.O;
                // An s function of exponent 0 and coefficient 1 is the constant 1, so the pair
                // density is the smeared site alone and the integral is its interaction with the
                // nuclei.
                sb.l = 0;
                sb.alpha = {0.0};
                sb.contr = {1.0};
                // a nucleus whose weighted prefactor falls below the screen is left out
                kept.clear();
                for (const auto& z : nuclei)
                    if (std::fabs(2.0 * std::numbers::pi * N / a * z.q) >= eps) kept.push_back(z);
                std::fill(W.begin(), W.end(), 0.0);
                potential_block(sa, sb, kept, W.data(), 1.0e300);
                for (i64 c = 0; c < n; ++c)
                    energy += yk[c] * W[static_cast<std::size_t>(c)];
            }
        }
    }

    // refused only after the sites met the nuclei: a site on a nucleus is the stop a user sees first
    if (selfenergy && L > 0) quit("Self energy of multipoles not yet implemented!");
    if (selfenergy) {
        double es = 0.0;
        // Each pair is taken once, with i < j: charges 1 and -1 at distance 2 add -0.5. The
        // charges are those passed in moments, corrected or not.
        for (i64 i = 1; i < ns; ++i)
            for (i64 j = i + 1; j <= ns; ++j) {
                const double* a = set.xyz.data() + 3 * (i - 1);
                const double* b = set.xyz.data() + 3 * (j - 1);
                const double r = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
                // coinciding sites survive only with nocheck; their mutual energy has no finite value
                if (r < 1.0e-10)
                    quit(" <rap_em> : sites " + std::to_string(i) + " and " + std::to_string(j) +
                         " coincide: no self energy");
                es += M(i, 1) / r * M(j, 1);
            }
        out << fstr("(/,a,9x,f20.11)", " Self energy of the point charges:", es);
        energy += es;
    }
    return energy;
}

// enuc is added to, not set, and stays as it was when there are no sites, the energy is not asked
// for or the process is not the master. The set is read before that test, so the other processes
// have it too.
void rdmtpembed(const rdmtpembed_args& a, double& enuc, multmom& set, pe_data::pe_record& pe,
                std::ostream& out) {
    if (a.mol == nullptr || a.group == nullptr) quit("rdmtpembed: structure or point group missing");
    readpointcharges_args ra;
    ra.control = a.control;
    ra.indfile = std::string(200, ' ');
    ra.ops = a.group->symop;
    ra.nop = std::max<i64>(a.group->ntrans, 1);
    // An operation table too short for nine numbers per operation is replaced by the identity
    // alone, and ptchrd then makes no images.
    if (ra.ops.size() < static_cast<std::size_t>(9 * ra.nop)) {
        ra.ops = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        ra.nop = 1;
    }
    ra.mol = a.mol;
    ra.listing = a.printlevel > 1 ? 1 : 0;
    ra.process = a.process;
    std::vector<multmom> ind;
    bool self = false;
    readpointcharges(set, ind, pe, self, ra, out);
    if (set.gaussian && a.group->nsym > 1) quit("Gaussian charges not yet available with symmetry");
    if (set.nsites == 0 || !a.energy || !a.process.master) return;
    double e = 0.0;
    if (pe.pe && pe.pe_dalton) {
        // The corrected moments serve the energy only; set goes back to the caller with the
        // moments as read.
        std::vector<double> corrected(set.moments.size());
        correct_pmoment(set.nsites, set.nvalues, set.moments, corrected, pe, *a.mol);
        e = rap_em(set, corrected, *a.mol, self, a.screen, out);
    } else {
        e = rap_em(set, set.moments, *a.mol, self, a.screen, out);
    }
    if (a.print) out << fstr("(/,a,g20.12)", " nuclear electrostatic interaction energy : ", e);
    enuc += e;
}

} // namespace qx
