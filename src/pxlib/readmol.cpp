// readmol: charge keywords, file naming, reader dispatch and the element and size checks, then
// the hydrogen, charge and bond-order stages of perceive_*.cpp.
#include "pxlib/readmol.hpp"

#include <cctype>
#include <fstream>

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

// Which reader a file name selects; the first test that hits decides.
enum class format { old_cosmo, cosmo, ccf, car, mopac, mopout, ctb, xyz, olf, pdb, ml2, sdf, unknown };

format format_of(const std::string& n) {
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

} // namespace

void readmol(int nelem_used, const std::string& molname_in, const std::string& dbdir, molecule& m,
             const double* /*rad*/, int iout) {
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
            if (contains(molname, k.lo) || contains(molname, k.up)) general.ntotcharge = k.q;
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
            general.chgcode[i] = 0;
            general.bofrac[i] = 0.0;
            general.hybf[i] = 0.0;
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
            std::ifstream unit91;
            if (general.lsmiles == 0 && read_switch && (m.nsdf == 0 || dummy.lreopen > 0)) {
                general.fullname = file_name(dbdir, molname, true);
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
                    switch (format_of(molname)) {
                    case format::sdf:
                        readsdf(molname, m, unit91, iout);
                        if (m.ierr >= 1) {
                            p.msg((ld_line() << "SKIPPED: error in SDF" << m.ierr).s);
                            return;
                        }
                        general.l3d = 1;
                        p.implicit_h = general.ntotcharge == 99;
                        break;
                    default:
                        // Readers of the other coordinate formats are not part of this library yet.
                        p.msg((ld_line() << "SKIPPED: file format not known" << molname).s);
                        m.ierr = 3;
                        return;
                    }
                }
            }
            if (!read_switch) {
                // Supplied atoms need bond perception from coordinates, which this library does not
                // have yet.
                m.ierr = 2;
                return;
            }
            if (m.nat <= 0) {
                m.ierr = 2;
                return;
            }
            if (m.ian[1] <= 0) {
                // Coordinate input without atomic numbers needs bond perception, which this library
                // does not have yet.
                m.ierr = 2;
                return;
            }
            const bool read_failed = m.ierr == 1;
            if (m.ipolz > 0 && p.fold_hydrogens() == flow::stop) return;
            if (p.prepare_atoms() == flow::stop) return;
            if (p.accepted_single) {
                p.finish();
                return;
            }
            if (read_failed) return;
        }
        p.charge_stage();
        if (!p.want_second_pass) return;
    }
}

} // namespace qx::px
