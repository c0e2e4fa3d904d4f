// readmol: charge keywords, file naming, reader dispatch and the element and size checks, then
// the hydrogen, charge and bond-order stages of perceive_*.cpp.
#include "pxlib/readmol.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include "pxlib/fields.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/perceive.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace detail {

void perceiver::msg(const std::string& line) const {
    write_line(iout, line);
}
std::string perceiver::name_word() const {
    return up_to_first_blank(molname);
}

bool perceiver::table_entry(int i, int& a) const {
    int c = connections(i);
    int zq = m.ian[i] - general.ichg[i];
    if (c < 1 || c > 6 || zq <= 0 || zq > nelem) return false; // no valence limit
    a = mbo(c, zq);
    return true;
}

int perceiver::valence_sum(int i) const {
    int s = m.nhyd[i];
    for (int k = 1; k <= std::min(m.ncon[i], maxnb); ++k)
        s += std::max(0, m.ibond[m.ibcon[i][k]][3]);
    return s;
}

int perceiver::unassigned(int i) const {
    int u = 0;
    for (int k = 1; k <= std::min(m.ncon[i], maxnb); ++k)
        if (m.ibond[m.ibcon[i][k]][3] <= 0) ++u;
    return u;
}

} // namespace detail

namespace {

bool contains(const std::string& s, const char* t) {
    return s.find(t) != std::string::npos;
}

// The file's own name, without the directories before it: a folder named "applications" or "run.out"
// above a molecule must change neither its charge nor the reader chosen for it.
std::string own_name(const std::string& n) {
    const std::size_t slash = n.find_last_of("/\\");
    return slash == std::string::npos ? n : n.substr(slash + 1);
}

// Which reader a file name selects; the first test that hits decides.
enum class format { old_cosmo, cosmo, ccf, car, mopac, mopout, ctb, xyz, olf, pdb, ml2, sdf, unknown };

format format_of(const std::string& path) {
    const std::string n = own_name(path);
    if ((contains(n, ".cos") || contains(n, ".COS")) && !contains(n, ".cosmo") && !contains(n, ".COSMO"))
        return format::old_cosmo;
    if (contains(n, ".cosmo") || contains(n, ".COSMO")) return format::cosmo;
    if (contains(n, ".ccf") || contains(n, ".CCF")) return format::ccf;
    if (contains(n, ".car") || contains(n, ".CAR")) return format::car;
    for (const char* e : {".dat", ".DAT", ".mop", ".MOP", ".arc", ".ARC"})
        if (contains(n, e)) return format::mopac;
    if (contains(n, ".out") || contains(n, ".OUT")) return format::mopout;
    if (contains(n, ".ctb") || contains(n, ".CTB")) return format::ctb;
    for (const char* e : {".xyz", ".XYZ", ".energy", ".ENERGY"})
        if (contains(n, e)) return format::xyz;
    if (contains(n, ".olf") || contains(n, ".OLF")) return format::olf;
    if (contains(n, ".pdb") || contains(n, ".PDB")) return format::pdb;
    for (const char* e : {".ml2", ".ML2", ".mol2", ".MOL2"})
        if (contains(n, e)) return format::ml2;
    for (const char* e : {".sdf", ".SDF", ".sd ", ".SD ", ".mol", ".MOL"})
        if (contains(n, e)) return format::sdf;
    return format::unknown;
}

// File name from the directory part and the molecule name; "/first" in the directory selects a
// subdirectory named by the first character of the name.
std::string file_name(const std::string& dbdir, const std::string& molname, bool use_first) {
    std::string dir;
    for (char c : dbdir)
        dir += c == '\0' ? ' ' : c;
    dir = before_blank_run(dir, 9);
    std::string name = trim_right(molname);
    if (use_first) {
        for (const char* ph : {"/first", "/FIRST", "\\FIRST", "\\first"}) {
            std::size_t p = dir.find(ph);
            if (p == std::string::npos) continue;
            unsigned char c0 = name.empty() ? ' ' : static_cast<unsigned char>(name[0]);
            char sub = std::isalpha(c0)   ? static_cast<char>(std::tolower(c0))
                       : std::isdigit(c0) ? static_cast<char>(c0)
                                          : '0';
            std::string r = dir.substr(0, p + 1) + sub + dir[p] + name;
            return r.substr(0, 300);
        }
    }
    return (dir + name).substr(0, 300);
}

std::ifstream& unit91_stream() {
    static std::ifstream unit91;
    return unit91;
}

// The sums the Kekule structures of one assignment leave on atom i.
void clear_structure_sums(int i) {
    general.chgcode[i] = 0;
    general.bofrac[i] = 0.0;
    general.hybf[i] = 0.0;
}

// A total charge of 0 from a file stays 0 only when the caller asked for it.
void zero_charge_open() {
    if (general.ntotcharge == 0 && dummy.lzerochg == 0) general.ntotcharge = 99;
}

// The old-style COSMO result: energies, then numbered atoms with atomic numbers and charges.
void read_old_cosmo(detail::perceiver& p, std::istream& in) {
    molecule& m = p.m;
    std::string line;
    auto skip_to = [&](const char* mark) {
        while (read_line(in, line, 200))
            if (contains(line, mark)) return true;
        return false;
    };
    m.nat = 0;
    if (!skip_to("TOTAL ENERGY")) return;
    double e = 0;
    if (ld_items(line.substr(39)).next(e)) anamop2.etot = e * 23.0448;
    if (!read_line(in, line, 200)) return;
    {
        ld_items it(line.substr(39));
        double a = 0, b = 0;
        if (it.next(a) && it.next(b)) anamop2.etot2 = b * 23.0448;
    }
    if (!skip_to("COORDINATES")) return;
    double qsum = 0;
    for (int k = 0; k < 100000 && read_line(in, line, 200); ++k) {
        if (trim_right(line).empty()) break;
        ld_items it(line);
        int num = 0, z = 0;
        double x = 0, y = 0, zz = 0, extra = 0, q = 0;
        if (!it.next(num) || !it.next(z) || !it.next(x) || !it.next(y) || !it.next(zz) || !it.next(extra) ||
            !it.next(q))
            break;
        if (num < 1 || num > maxat) {
            // An atom number outside the record: refused as too large, never written past it.
            m.nat = maxat + 1;
            return;
        }
        m.nat = num;
        m.ian[num] = z;
        coord.xyz[num] = {0.0, x, y, zz};
        qsum += q;
    }
    // A charge sum beyond every integer is no charge of a molecule: the file is unreadable.
    if (!nearest_int(-qsum, general.ntotcharge)) m.nat = -1;
    zero_charge_open();
}

} // namespace

namespace detail {

// Opens nothing: reads the molecule from the open unit with the reader the name selects.
flow read_file(perceiver& p, std::ifstream& in, const double* /*rad*/) {
    molecule& m = p.m;
    const std::string& molname = p.molname;
    int status = 0;
    p.coordinate_input = true;
    switch (format_of(molname)) {
    case format::sdf:
        p.coordinate_input = false;
        readsdf(molname, m, in, p.iout);
        if (m.ierr >= 1) {
            p.msg((ld_line() << "SKIPPED: error in SDF" << m.ierr).s);
            return flow::stop;
        }
        general.l3d = 1;
        p.implicit_h = general.ntotcharge == 99;
        return flow::next;
    case format::old_cosmo:
        read_old_cosmo(p, in);
        p.numbers_given = true;
        break;
    case format::cosmo:
    case format::car:
        m.nat = format_of(molname) == format::cosmo ? -99 : 0;
        read_car(m.nat, maxat, in, coord.xyz, p.sym, anamop2.etot, anamop2.etot2, general.ntotcharge);
        if (format_of(molname) == format::cosmo) zero_charge_open();
        break;
    case format::ccf: {
        if (p.debug()) p.msg((ld_line() << "DEBUG: before read_ccf_px").s);
        int nseg = 0;
        double h1 = 0, h2 = 0, area = 0, charge = 0;
        read_ccf_px(m.nat, nseg, in, dummy.lccfchg != 0 ? -4 : -5, m.ian, h1, h2, coord.xyz, maxat, area,
                    charge);
        if (p.debug()) p.msg((ld_line() << "DEBUG: after read_ccf_px").s);
        // A segment charge sum beyond every integer is read as the reader's unreadable file.
        if (dummy.lccfchg != 0 && m.nat > 0 && !nearest_int(charge, general.ntotcharge)) m.nat = -1;
        p.numbers_given = true;
        break;
    }
    case format::mopac: {
        m.nat = (contains(molname, ".dat") || contains(molname, ".DAT")) ? 1 : -1;
        arr1<int, maxat> ian{};
        read_mopdatarc(m.nat, maxat, in, coord.xyz, p.sym, ian, p.iout);
        if (m.nat <= 0) {
            m.ierr = m.nat == -10 ? 19 : 2;
            return flow::stop;
        }
        break;
    }
    case format::mopout:
        readmopout(m.nat, m.nbo, coord.xyz, p.sym, in, m.nsdf, molname, m.ierr);
        general.ntotcharge = anamop1.mopchg;
        p.mopac_output = true;
        break;
    case format::ctb: {
        int local_charge = 99;
        read_ctb(m.nat, m.nbo, maxat, in, m.ibond, p.sym, local_charge, status);
        break;
    }
    case format::xyz:
        read_xyz(m.nat, maxat, in, coord.xyz, p.sym, general.ntotcharge, status);
        zero_charge_open();
        break;
    case format::olf:
        read_olf(m.nat, m.nbo, maxat, in, coord.xyz, p.sym, m.ibond, coord.olfval);
        m.lolf = 1;
        break;
    case format::pdb:
        if (p.debug()) p.msg((ld_line() << "DEBUG: before reading PDB" << m.nat << maxat).s);
        read_pdb(m.nat, maxat, in, coord.xyz, p.sym);
        break;
    case format::ml2: {
        int noh = 0;
        read_ml2(m.nat, m.nbo, maxat, in, coord.xyz, m.ibond, p.sym, general.ntotcharge, noh, status, p.iout);
        if (p.debug()) p.msg((ld_line() << "DEBUG: ntotcharge from ml2" << general.ntotcharge).s);
        zero_charge_open();
        p.implicit_h = noh == 1;
        break;
    }
    case format::unknown:
        p.msg((ld_line() << "SKIPPED: file format not known" << molname).s);
        m.ierr = 3;
        return flow::stop;
    }
    general.l3d = format_of(molname) == format::ctb ? 0 : 1;
    if (status == 21) m.nat = maxat + 1; // the file states more atoms than the record holds
    return flow::next;
}

// Size, element and flatness checks of atoms read from a coordinate file.
flow check_atoms(perceiver& p) {
    molecule& m = p.m;
    if (m.nat > maxat) {
        const std::string& n = p.molname;
        std::size_t b = n.find(' ');
        p.msg((ld_line() << "SKIPPED: molecule too large! " +
                                n.substr(0, b == std::string::npos ? n.size() : b + 1))
                  .s);
        m.ierr = 21;
        return flow::stop;
    }
    if (m.ierr > 0) return flow::stop;
    if (!p.numbers_given) {
        const bool alkali = pxdb.has("ALLOW_ALKALI") || m.nat == 1;
        const bool rare = pxdb.has("ALLOW_RARE");
        auto allowed = [&](int z) {
            static const int always[] = {1,  2,  5,  6,  7,  8,  9,  10, 13, 14, 15,
                                         16, 17, 18, 32, 33, 34, 35, 36, 53, 54, 86};
            static const int alk[] = {3, 4, 11, 12, 19, 20, 37, 38, 55, 56};
            static const int rar[] = {41, 50, 51, 52, 73, 80, 83};
            auto in = [z](const auto& t) { return std::find(std::begin(t), std::end(t), z) != std::end(t); };
            return in(always) || (alkali && in(alk)) || (rare && in(rar));
        };
        for (int i = 1; i <= m.nat; ++i) {
            const std::string s = pad_to(p.sym[i], 2);
            int found = 0;
            for (int z = 1; z <= nsym && found == 0; ++z)
                if ((s == elem.elemsym[z] || s == elem.elemsymu[z]) && allowed(z)) found = z;
            if (found == 0) {
                p.msg((ld_line() << "SKIPPED: element unknown or not parameterized " + s).s);
                m.ierr = 17;
                return flow::stop;
            }
            m.ian[i] = found;
        }
    }
    // A COSMO result (.cos, .ccf) holds the computed structure itself: a planar molecule there lies flat
    // by its own symmetry, not because it was drawn in two dimensions, so it goes to bond perception
    // without the flatness warning.
    if (p.numbers_given) return flow::next;
    double zz = 0;
    for (int i = 1; i <= m.nat; ++i)
        zz += coord.xyz[i][3] * coord.xyz[i][3];
    if (zz < 0.01) {
        p.msg((ld_line() << "WARNING: structure flat! ").s);
        m.iwarn = 1;
    }
    return flow::next;
}

} // namespace detail

void readmol(int nelem_used, const std::string& molname_in, const std::string& dbdir, molecule& m,
             const double* rad, int iout) {
    using detail::flow;
    detail::perceiver p(pad_to(molname_in, 300), m, iout);
    mbo_init(p.mbo, nelem_used);
    const std::string& molname = p.molname;

    const bool read_switch = !contains(molname, "do_not_read");
    if (read_switch) {
        general.ntotcharge = 99;
        struct kw {
            const char *lo, *up;
            int q;
        };
        for (const kw& k : {kw{"anion", "ANION", -1}, kw{"cation", "CATION", 1}, kw{"dianion", "DIANION", -2},
                            kw{"dication", "DICATION", 2}, kw{"trianion", "TRIANION", -3},
                            kw{"trication", "TRICATION", 3}, kw{"_zwi", "_ZWI", 90}})
            if (contains(own_name(molname), k.lo) || contains(own_name(molname), k.up)) general.ntotcharge = k.q;
    }

    for (p.pass = 1; p.pass <= 2; ++p.pass) {
        if (p.pass == 2 && p.debug()) p.msg((ld_line() << "DEBUG: new loop for bond assignment").s);
        p.want_second_pass = false;
        if (molname[299] != ' ') {
            p.msg((ld_line() << "SKIPPED: Filename or SMILES to long, max=299").s);
            m.ierr = 6;
            return;
        }
        for (int i = 1; i <= maxat; ++i) {
            dummy.bratio[i] = 1.0;
            int& q = general.ichg[i];
            if (q <= 99)
                q = 0;
            else if (q >= 101)
                q -= 1000;
            clear_structure_sums(i);
        }
        const bool reassign = (m.keepmol % 2 != 0) || p.pass == 2;
        if (reassign) {
            for (int k = 1; k <= m.nbo; ++k)
                if (p.heavy(m.ibond[k][1]) && p.heavy(m.ibond[k][2])) m.ibond[k][3] = -1;
            dummy.bsearch = {};
            for (int i = 1; i <= m.nat; ++i)
                if (p.heavy(i)) m.ihyb[i] = p.checkmark[i] = 1000;
        } else {
            m.ierr = 1;
            m.iwarn = 0;
            m.nbo = 0;
            general.l3d = 0;
            if (read_switch) m.ian[1] = 0;
            general.lsmiles = (contains(molname, "smi:") || contains(molname, "SMI:")) ? 1 : 0;
            // Unit 91 stays open between calls: the next record of an SD file and the next job of a
            // MOPAC output are read from where the last call stopped.
            std::ifstream& unit91 = unit91_stream();
            if (general.lsmiles == 0 && read_switch && (m.nsdf == 0 || dummy.lreopen > 0)) {
                general.fullname = file_name(dbdir, molname, true);
                unit91.close();
                unit91.clear();
                unit91.open(general.fullname);
                if (!unit91 && contains(molname, ".cosmo") && !contains(molname, "0.cosmo")) {
                    const std::size_t at = molname.find(".cosmo");
                    const std::string retry = molname.substr(0, at) + "0" + molname.substr(at);
                    general.fullname = file_name(dbdir, pad_to(retry, 300), false);
                    unit91.clear();
                    unit91.open(general.fullname);
                }
                if (!unit91) return; // ierr 1: the file cannot be opened
            }
            dummy.lstereodb = 1;
            dummy.lchiral = 1;
            m.ierr = 0;
            if (p.debug()) p.msg((ld_line() << "DEBUG: before reading molecule" << molname).s);
            if (read_switch) {
                if (general.lsmiles == 1) {
                    dummy.lstereodb = (contains(molname, "/") || contains(molname, "\\")) ? 1 : 0;
                    dummy.lchiral = contains(molname, "@") ? 1 : 0;
                    read_smiles(molname, m, &unit91, p.bracket, iout);
                    if (m.ierr == 18) m.ierr = 0;
                    if (m.ierr > 1) return;
                    p.implicit_h = true;
                } else {
                    const flow f = detail::read_file(p, unit91, rad);
                    if (f == flow::stop) return;
                }
            } else {
                // The caller's atoms: their bonds are perceived again from the coordinates.
                general.l3d = 1;
                general.lsmiles = 0;
                for (int i = 1; i <= m.nat; ++i) {
                    p.sym[i] = m.ian[i] >= 1 && m.ian[i] <= nsym ? elem.elemsym[m.ian[i]] : std::string("  ");
                    m.ian[i] = 0;
                }
                p.coordinate_input = true;
            }
            if (m.nat <= 0) {
                m.ierr = 2;
                return;
            }
            if (p.coordinate_input && detail::check_atoms(p) == flow::stop) return;
            if (p.coordinate_input) {
                if (p.perceive_bonds(rad) == flow::stop) return;
                if (p.fold_hydrogens() == flow::stop) return;
                if (p.mopac_output && pxdb.has("PROT={") && p.protonate() == flow::stop) return;
            }
            // A reading that went on with code 1, or atoms that form no single molecule, end before
            // the charge stage.
            const bool read_failed = m.ierr == 1 || m.ierr == 22;
            if (!p.coordinate_input && m.ipolz > 0 && p.fold_hydrogens() == flow::stop) return;
            if (p.prepare_atoms() == flow::stop) return;
            if (p.accepted_single) {
                p.finish();
                return;
            }
            if (read_failed) return;
        }
        const int open_charge = general.ntotcharge;
        if (!p.coordinate_input && !reassign) p.open_written_resonance();
        p.charge_stage();
        // The assignment failed on bonds the review had doubts about: perceive them again from the
        // coordinates (with the review's threshold and protection marks) and assign once more.
        while (p.want_reperception) {
            p.want_reperception = false;
            general.ntotcharge = open_charge;
            for (int i = 1; i <= maxat; ++i) {
                general.ichg[i] = 0;
                clear_structure_sums(i);
            }
            p.repeated_pass = true;
            // A stop of the perception (its pass limit) leaves the code of the failed assignment.
            if (p.perceive_bonds(rad) == flow::stop) return;
            if (m.ierr != 22) m.ierr = 0;
            if (p.fold_hydrogens() == flow::stop) return;
            if (p.prepare_atoms() == flow::stop) return;
            if (p.accepted_single) {
                p.finish();
                return;
            }
            if (m.ierr == 22) return;
            p.charge_stage();
        }
        if (!p.want_second_pass) return;
    }
}

} // namespace qx::px
