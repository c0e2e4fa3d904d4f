#include "utilmod/basis_library.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/install_dir.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/atoms_io.hpp"
#include "utilmod/basis_print.hpp"
#include "utilmod/basis_read.hpp"
#include "utilmod/type_ecp.hpp"

#include <unistd.h>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>

namespace qx {

namespace {

bool file_exists(std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::string(trim_right(name)), ec);
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? pad_to(v, 200) : std::string(200, ' ');
}

void log(std::int64_t unit, const std::string& text) { fio::write_text(unit, text); }

} // namespace

void getsyslibs(syslibs& l, std::int64_t& status, std::ostream& out) {
    status = 0;
    const std::string init = pad_to(std::string("not yet initialized --> subroutine sysspy") + '\0', 200);
    for (auto* s : {&l.dir, &l.basen, &l.basold, &l.jbasen, &l.jkbasen, &l.cbasen, &l.cabasen, &l.xbasen,
                    &l.structures, &l.contents, &l.laplace})
        *s = init;
    l.dir = pad_to(quivrdir(), 200);
    if (len_trim(l.dir) == 0) {
        out << "the environment variable QUIVRDIR has not been set!!\n"
               "it should be equal to the path of the QUIVRANEX\n"
               " main directory\n";
        status = 1;
        return;
    }
    std::string dir(trim_right(l.dir));
    auto set = [&](const char* const* suffix) {
        std::string* t[10] = {&l.basen, &l.basold, &l.jbasen, &l.jkbasen, &l.cbasen, &l.cabasen, &l.xbasen,
                              &l.structures, &l.contents, &l.laplace};
        for (int k = 0; k < 10; ++k) *t[k] = pad_to(dir + suffix[k], 200);
    };
    if (file_exists(dir + "/basen/c")) {
        static const char* unix_sfx[10] = {"/basen/",  "/basold/",  "/jbasen/",     "/jkbasen/",
                                           "/cbasen/", "/cabasen/", "/xbasen/",     "/structures/",
                                           "/structures/contents", "/parameter/laplace_data"};
        set(unix_sfx);
        return;
    }
    l.dir = env("QUIVRWINDIR");
    if (len_trim(l.dir) == 0) {
        out << "   ***  ERROR   ***\n\n"
               " QUIVRDIR is set, but seems to point to a directory which is: \n\n"
               " 1. either not valid or accessible, or\n"
               " 2. does not contain the basis set library\n"
               "          $QUIVRDIR/basen                 \n\n"
               " If you work under Windows using cygwin: \n"
               " QUIVRWINDIR is not set !!\n"
               "Please set QUIVRWINDIR environment variable\n"
               "to the QUIVRANEX path of your installation\n"
               "in DOS style and QUIVRDIR to the path in\n"
               "Unix/cygwin style!\n";
        status = 2;
        return;
    }
    wisch(l.dir);
    dir = std::string(trim_right(l.dir));
    static const char* dos_sfx[10] = {"\\\\basen\\\\",  "\\\\basold\\\\",  "\\\\jbasen\\\\", "\\\\jkbasen\\\\",
                                      "\\\\cbasen\\\\", "\\\\cabasen\\\\", "\\\\xbasen\\\\", "\\\\structures\\\\",
                                      "\\\\structures\\\\contents", "\\\\parameter\\\\laplace_data\\\\"};
    set(dos_sfx);
}

// ---------------------------------------------------------------------------------------------------------

void getbas(const getbas_args& args, basis& b, std::int64_t& ncont, std::int64_t& nprim,
            std::string& found_name, std::string& filename, std::int64_t& status, std::ostream& out) {
    const auto& group = args.group;
    const auto& glen = args.glen;
    const auto& quiet = args.quiet;
    const auto& pass = args.pass;
    const auto& entry = args.entry;
    const auto& cntrl = args.cntrl;
    const auto& nickname = args.nickname;
    const auto& libpath = args.libpath;
    const auto& unit = args.unit;
    const auto& logunit = args.logunit;
    std::string nick = pad_to(nickname, 80);
    const std::string lib(trim_right(libpath));
    const std::string grp = pad_to(group, std::size_t(glen));
    const std::string grp_trim(trim_right(group));
    std::string universal(200, ' ');
    bool armed = true;
    // Once the library was searched in this call, a miss after the universal retry stops instead of
    // skipping to the library again (which would re-arm the retry and search for ever).
    bool library_searched = false;
    status = -1;
    std::string work;
    // Name what was looked for: "fr def2-SVP" with no file fr in the library says what is missing.
    auto fatal = [&] {
        quit("Problem reading basis set(s): " + std::string(trim_right(grp_trim)) + " \"" +
             std::string(trim_right(nick)) + "\"" + (work.empty() ? std::string() : " in file " + work));
    };
    auto echo = [&](std::string_view l) { log(logunit, " " + std::string(pad_to(l, 72)) + "\n"); };
restart:
    if (nick.substr(0, 4) == "none" || nick.substr(2, 4) == "none") {
        found_name = pad_to("none", 80);
        if (pass == 1) filename = std::string(200, ' ');
        return;
    }
    std::string tmp = nick;
    wisch(tmp);
    const std::size_t w = tmp.find(' ');
    const std::size_t wlen = w == std::string::npos ? tmp.size() : w;
    std::string element = tmp.substr(0, std::min<std::size_t>(wlen, 2));
    work.clear();
    bool library = false;
    const std::size_t qm = nick.find('?');
    const bool wildcard = qm != std::string::npos;
    if (pass == 2) {
        work = std::string(trim_right(filename));
    } else {
        bool use_lib = true;
        if (!cntrl.empty()) {
            std::string file(80, ' ');
            std::int64_t ifile = 0, iback = 0;
            namfil(unit, cntrl, file, grp, glen, "file", 4, 1, ifile, 0, iback);
            if (iback != 0 && quiet > 0) return;
            if (iback == 0) {
                work = std::string(trim_right(file));
                use_lib = false;
            } else if (lib.empty() || wlen > 2) {
                fatal();
            }
        }
        if (use_lib) goto library_file;
    }
    goto open_file;
library_file:
    library = true;
    library_searched = true;
    if (lib.empty()) quit(" string <libfil> is empty ");
    {
        // The element file is named by the element symbol alone: a nickname that does not begin with a
        // known element cannot point the reader anywhere else.
        std::string sym = pad_to(element, 2);
        std::int64_t z = -1;
        nugrep(sym, z);
        work = lib + std::string(trim_right(sym));
        if (z < 1 || wlen > 2) work = lib + "?";
    }
open_file:
    if (!file_exists(work)) {
        log(logunit, "\n  FILE " + work + " HAS NOT BEEN FOUND IN THE LIBRARY\n\n");
        if (quiet > 0 || grp_trim == "$cabs") return;
        fatal();
    }
    {
        fio::open_spec spec;
        spec.file = work;
        spec.status = fio::file_status::old_file;
        if (fio::open(unit, spec) != 0) {
            log(logunit, "\n failed to open file " + work + "\n\n");
            if (quiet > 0) return;
            fatal();
        }
    }
    if (wildcard)
        log(logunit, "\n   <define> WILL SEARCH FOR ALL STRINGS STARTING WITH \n " + nick.substr(0, qm) + "\n");
    std::string line(1024, ' ');
    {
        std::int64_t ipos = 0;
        getstr(unit, 1, ipos, line, grp);
        if (ipos < 1) {
            log(logunit, "\n cannot find data group " + grp_trim + " in file " + work + "\n\n");
            fio::close(unit);
            if (quiet > 0) return;
            fatal();
        }
    }
    auto eof_fail = [&]() -> bool {
        log(logunit, "\n EOF for file " + work + "\n\n");
        fio::close(unit);
        if (quiet > 0) return true;
        fatal();
        return true;
    };
    if (library) {
        for (;;) {
            std::string buf;
            if (fio::read_line(unit, buf, 1024) != 0) {
                eof_fail();
                return;
            }
            wisch(buf);
            if (buf[0] == ' ') continue;
            if (buf[0] == '#') {
                echo(buf);
                continue;
            }
            line = buf;
            break;
        }
    }
    {
        const std::string search = wildcard ? nick.substr(0, qm) : nick.substr(0, 72);
        for (;;) {
            std::int64_t found = -1;
            qx::getline(unit, -1, found, line, universal, search, wildcard, out);
            if (found != 1) break;
            const bool show = quiet < 2 && pass != 2;
            if (show) echo(line);
            found_name = pad_to(line, 80);
            if (pass == 1) filename = pad_to(work, 200);
            for (;;) {
                std::string buf;
                if (fio::read_line(unit, buf, 1024) != 0) {
                    eof_fail();
                    return;
                }
                wisch(buf);
                line = buf;
                if (buf[0] == '*') break;
                if (buf[0] != ' ' && show) echo(buf);
            }
            if (wildcard) {
                found_name = std::string(80, ' ');
                if (pass == 1) filename = std::string(200, ' ');
                continue;
            }
            // the set and its references
            if (pass == 2) {
                ncont = 0;
                nprim = 0;
                for (std::int64_t e = 1; e < entry; ++e) ncont += b.nconbas[std::size_t(e)];
                for (std::int64_t c = 1; c <= ncont; ++c) nprim += b.iconu[std::size_t(c)];
                b.nconbas[std::size_t(entry)] = 0;
            }
            const std::int64_t start = ncont;
            std::vector<std::int64_t> zeros(22, 0);
            std::int64_t st = 1;
            // A referenced block that is missing or cannot be read ends the call with status -1 and no
            // further message: the caller reports the set as missing and goes on with the other sets.
            bool reference_failed = false;
            std::function<bool(std::int64_t)> read_block = [&](std::int64_t level) -> bool {
                basis_refs refs;
                rdbas_counts c{.nprim = nprim, .ncont = ncont, .level = level};
                rdbas({.unit = unit, .ftable = zeros, .count_only = pass == 1}, b, c, refs, st, out);
                nprim = c.nprim;
                ncont = c.ncont;
                b.nconbas[std::size_t(entry)] = ncont - start;
                if (st <= 0) {
                    reference_failed = level > 0;
                    return false;
                }
                if (level >= 3) return true;
                for (std::int64_t r = 0; r < refs.count[std::size_t(level)]; ++r) {
                    const std::string name = refs.names[std::size_t(level)][std::size_t(r)];
                    if (name.substr(0, 8) == "none    ") continue;
                    std::string l(1024, ' ');
                    std::int64_t ipos = 0;
                    getstr(unit, 1, ipos, l, grp);
                    bool hit = false;
                    std::string buf;
                    const std::string_view nm = trim_right(name);
                    while (fio::read_line(unit, buf, 1024) == 0) {
                        wisch(buf);
                        if (buf.substr(0, nm.size()) == nm) {
                            hit = true;
                            break;
                        }
                    }
                    if (hit) {
                        hit = false;
                        while (fio::read_line(unit, buf, 1024) == 0) {
                            wisch(buf);
                            if (buf[0] == '*') {
                                hit = true;
                                break;
                            }
                        }
                    }
                    if (!hit) {
                        log(logunit, "\n getbas ABEND : basis set with nickname " + std::string(nm) +
                                         "\n is not contained within file " + work + "\n\n");
                        st = -1;
                        reference_failed = true;
                        return false;
                    }
                    if (!read_block(level + 1)) return false;
                }
                return true;
            };
            const bool ok = read_block(0);
            status = ok && b.nconbas[std::size_t(entry)] > 0 ? 1 : -1;
            fio::close(unit);
            if (status > 0 || reference_failed) return;
            log(logunit, "\n reading of data failed \n\n");
            if (quiet > 0) return;
            fatal();
        }
    }
    fio::close(unit);
    if (pass == 2) quit("Problem re-reading basis set(s)");
    if (wildcard) {
        log(logunit, "\n NONE OF THE DATA SETS CORRESPONDING TO " + nick.substr(0, qm) + " HAVE BEEN SELECTED \n\n");
    } else {
        log(logunit, "\n THERE ARE NO DATA SETS CATALOGUED IN FILE \n" + work + "\n CORRESPONDING TO NICKNAME " +
                         nick.substr(0, 72) + "\n\n");
        if (universal.find("universal") == std::string::npos) armed = false;
        if (grp_trim.substr(0, 5) == "$jbas" && armed) {
            log(logunit, "Trying to assign the universal jbasis\n");
            std::string n2 = pad_to(nick.substr(0, 2) + " " + std::string(trim_right(universal)), 80);
            rmextrablanks(80, n2);
            nick = n2;
            armed = false;
            goto restart;
        }
        if (nick.find("def2") != std::string::npos && grp_trim.substr(0, 6) == "$jkbas")
            log(logunit, "\nRI-JK Auxiliary basis sets for def2-bases are not yet available. Recommendations:\n"
                         "Groups 13-18 (up to Kr): Use corresponding def-auxbases\n\n");
    }
    if (quiet > 0) return;
    if (!library_searched && !lib.empty()) {
        log(logunit, "  SKIP TO THE LIBRARY " + lib + "\n");
        armed = true;
        goto library_file;
    }
    fatal();
}

// ---------------------------------------------------------------------------------------------------------

namespace {

struct kind_row {
    const char* test;
    std::size_t test_len;
    int lib; // 0 basen, 1 cbasen, 2 cabasen, 3 jkbasen, 4 jbasen, 5 xbasen
    const char* file;
    std::int64_t code;
    const char* key;
    std::int64_t glen;
    atoms_kind ak;
};

constexpr kind_row kinds[] = {
    {"basis", 5, 0, "basis", 0, "$basis", 7, atoms_kind::basis},
    {"cobas", 5, 0, "cobasis", -6, "$cobas", 7, atoms_kind::cobas},
    {"cbas", 4, 1, "auxbasis", -1, "$cbas", 6, atoms_kind::cbas},
    {"cabs", 4, 2, "auxbasis", -4, "$cabs", 6, atoms_kind::cabs},
    {"jkbas", 5, 3, "auxbasis", -2, "$jkbas", 7, atoms_kind::jkbas},
    {"jbas", 4, 4, "auxbasis", -3, "$jbas", 6, atoms_kind::jbas},
    {"xbas", 4, 5, "auxbasis", -5, "$xbas", 6, atoms_kind::xbas},
};

bool statusbas(const kind_row& row, std::string_view kind, const std::string& libdir, std::string_view cntrl,
               std::int64_t cunit, std::int64_t logunit, basis& b, std::int64_t natoms, std::ostream& out) {
    const std::string k(trim_right(kind).substr(0, 80));
    if (k != row.test) quit("Programm error in statusbas");
    bool complete = true;
    std::int64_t source = 2;
    {
        fio::open_spec spec;
        spec.file = std::string(trim_right(cntrl));
        spec.status = fio::file_status::old_file;
        std::int64_t count = 0;
        std::string line(80, ' ');
        if (fio::open(cunit, spec) == 0) {
            getgrp(cunit, 1, 1, count, line, "$" + k);
            fio::close(cunit);
        }
        if (count != 1) {
            complete = false;
            source = 0;
            fio::write(logunit, "(/,1x,4a,/,2x,a)", "NO DEFINITION OF BASIS SETS ($", k, ") IN ", trim_right(cntrl),
                       "TRY TO OBTAIN BASIS SETS FROM LIBRARY !");
        }
    }
    const std::int64_t N = b.nbastyp;
    std::vector<std::string> files(std::size_t(N) + 1, std::string(200, ' '));
    std::vector<bool> cbmark(std::size_t(N) + 1, false), found(std::size_t(N) + 1, false);
    std::vector<std::int64_t> origin(std::size_t(N) + 1, 0); // pass-1 position -> set
    std::int64_t p = 1;
    std::int64_t ncont1 = 0, nprim1 = 0;
    for (std::int64_t pass = 1; pass <= 2; ++pass) {
        if (pass == 2 && (ncont1 > b.mxcons || nprim1 > b.mxpt)) {
            basis_set::grow_contractions(b, std::max(ncont1, b.mxcons));
            basis_set::grow_primitives(b, std::max(nprim1, b.mxpt));
        }
        b.lmaxp1 = 0;
        std::fill(b.nconbas.begin(), b.nconbas.end(), 0);
        for (auto* v : {&b.iconu, &b.lmnp1, &b.ipt1, &b.iopt, &b.ifixc, &b.ifixp}) std::fill(v->begin(), v->end(), 0);
        std::fill(b.exinp.begin(), b.exinp.end(), 0.0);
        std::fill(b.csinp.begin(), b.csinp.end(), 0.0);
        std::int64_t ncont = 0, nprim = 0;
        const std::int64_t last = pass == 1 ? N : p - 1;
        if (pass == 2) p = 1;
        for (std::int64_t i = 1; i <= last; ++i) {
            std::string dir = libdir;
            std::string key = pad_to(row.key, 8);
            std::int64_t glen = row.glen;
            std::string& file = files[std::size_t(i)];
            if (cbmark[std::size_t(i)]) {
                key = pad_to("$cbas", 8);
                glen = 6;
            }
            std::string name = b.basnam[std::size_t(i)];
            for (;;) {
                std::int64_t result = -1;
                std::string found_name(80, ' ');
                getbas({.group = key,
                        .glen = glen,
                        .quiet = source,
                        .pass = pass,
                        .entry = p,
                        .cntrl = cntrl,
                        .nickname = name,
                        .libpath = dir,
                        .unit = cunit,
                        .logunit = logunit},
                       b, ncont, nprim, found_name, file, result, out);
                if (result >= 0) {
                    b.basnam[std::size_t(p)] = found_name;
                    if (pass == 1) {
                        if (p < i) {
                            for (std::int64_t a = 1; a <= natoms; ++a)
                                if (b.iatbas[std::size_t(a)] == i) b.iatbas[std::size_t(a)] = p;
                            files[std::size_t(p)] = file;
                            cbmark[std::size_t(p)] = cbmark[std::size_t(i)];
                        }
                        found[std::size_t(p)] = true;
                    }
                    ++p;
                    break;
                }
                if (source != 0) {
                    source = 0;
                    complete = false;
                    continue;
                }
                if (pass == 1 && std::string(trim_right(key)) == "$cabs") {
                    fio::write_text(logunit, "  ATTEMPTING TO FIND A SUITABLE CA BASIS (CABS) FROM THE COULOMB "
                                             "FITTING (CBAS) SETS\n");
                    key = pad_to("$cbas", 8);
                    glen = 6;
                    complete = false;
                    cbmark[std::size_t(i)] = true;
                    const std::size_t u = dir.rfind("cabasen/");
                    if (u != std::string::npos) dir.replace(u, 8, "cbasen/ ");
                    const std::size_t v = dir.rfind("cabasen\\\\");
                    if (v != std::string::npos) dir.replace(v, 9, "cbasen\\\\ ");
                    continue;
                }
                fio::write(logunit, "(/,1x,4a,/,1x,2a,/,1x,a)", "BASIS SET DATA IN ($", k, ") INCOMPLETE IN ",
                           trim_right(cntrl), "MISSING:", trim_right(name).empty() ? " " : trim_right(name),
                           "PLEASE ENTER BASIS SET MENU TO COMPLETE IT!");
                for (std::int64_t a = 1; a <= natoms; ++a)
                    if (b.iatbas[std::size_t(a)] == i) b.iatbas[std::size_t(a)] = -1;
                break;
            }
        }
        if (pass == 1) {
            ncont1 = ncont;
            nprim1 = nprim;
        }
    }
    b.nbastyp = p - 1;
    for (std::int64_t a = 1; a <= natoms; ++a)
        if (b.iatbas[std::size_t(a)] == -1) complete = false;
    for (std::int64_t i = 1; i <= N; ++i)
        if (i > b.nbastyp) complete = false;
    (void)origin;
    return complete;
}

// The reader's scratch log in the calculation directory, named per process: two programs reading the same
// directory at once must not remove each other's log.
std::string logbasis_file() { return "logbasis." + std::to_string(static_cast<long long>(::getpid())); }

// When the run stops while the log is kept, the log stays behind under the plain name "logbasis" that a
// user looks for after a failed fetch; the per-process name only keeps two readers apart while it is written.
struct logbasis_on_stop {
    std::string log;
    int pending = std::uncaught_exceptions();
    ~logbasis_on_stop() {
        if (std::uncaught_exceptions() <= pending) return;
        std::error_code ec;
        std::filesystem::rename(log, "logbasis", ec);
    }
};

} // namespace

void rdbaslib(std::string_view kind, std::string_view cntrl, std::span<const std::string> symbols,
              std::int64_t natoms, std::ostream& out) {
    std::int64_t cunit = file_utils::getunit(cntrl);
    const std::string log = logbasis_file();
    std::int64_t logunit = file_utils::getunit(log);
    {
        fio::open_spec spec;
        spec.file = log;
        spec.position = fio::file_position::append;
        fio::open(logunit, spec);
    }
    syslibs libs;
    std::int64_t st = 0;
    getsyslibs(libs, st, out);
    if (st != 0) {
        file_utils::releaseunit(logunit);
        file_utils::releaseunit(cunit);
        return;
    }
    atoms_data d;
    d.prepare(natoms);
    std::int64_t iprlev = 0, ierror = 0;
    ratdat(iprlev, symbols, cntrl, d, ierror, logunit);
    if (ierror != 0) {
        out << fstr("(1(1x,a))", "Atomic attributes ($atoms) incomprehensible...",
                    "...please go back to atomic attributes menu to resolve the problem.");
        file_utils::releaseunit(logunit);
        file_utils::releaseunit(cunit);
        return;
    }
    const kind_row* row = nullptr;
    for (const auto& r : kinds)
        if (kind.substr(0, r.test_len) == std::string_view(r.test)) {
            row = &r;
            break;
        }
    if (!row) {
        file_utils::releaseunit(logunit);
        file_utils::releaseunit(cunit);
        if (kind.substr(0, 3) == "ecp") quit("rdbaslib cannot read ECPs");
        quit("unkown baskey in rdbaslib");
    }
    const std::string* dirs[6] = {&libs.basen, &libs.cbasen, &libs.cabasen, &libs.jkbasen, &libs.jbasen, &libs.xbasen};
    const std::string libdir = *dirs[row->lib];
    basis b;
    basis_set::allocate_basisset(2 * natoms, 1, 1, 1, 1, 10, b);
    b.lmaxp1 = 10;
    if (d.list(row->ak).count == 0 && row->ak != atoms_kind::basis) {
        d.list(row->ak) = d.list(atoms_kind::basis);
        d.idx(row->ak) = d.idx(atoms_kind::basis);
        out << fstr("(/,14x,a)", "assign orbital basis set names as defaults");
        std::int64_t scr = file_utils::open_seq("temp.scr", {.form = "formatted"});
        wratoms(cntrl, d, symbols, scr);
        file_utils::releaseunit(scr, "delete");
        file_utils::remove_file("temp.scr");
    }
    const name_list& nl = d.list(row->ak);
    b.nbastyp = nl.count;
    for (std::int64_t t = 0; t <= nl.count && std::size_t(t) < b.basnam.size(); ++t)
        b.basnam[std::size_t(t)] = nl.names[std::size_t(t)];
    for (std::int64_t a = 1; a <= natoms; ++a) b.iatbas[std::size_t(a)] = d.idx(row->ak)[std::size_t(a)];
    out << fstr("(14x,2a)", "read basis sets from ", trim_right(libdir));
    // The kind was chosen by its leading characters; the group search takes the whole name, and a name
    // that only begins like a kind ("basisx") is refused there instead of being read as that kind.
    if (!statusbas(*row, kind, libdir, cntrl, cunit, logunit, b, natoms, out)) {
        std::int64_t scr = file_utils::getunit("temp.scr");
        {
            fio::open_spec spec;
            spec.file = "temp.scr";
            fio::open(scr, spec);
        }
        b.mxcons = std::int64_t(b.iconu.size()) - 1;
        basout(row->file, b.nbastyp, b, 1, " ", cunit, -scr, row->code, out);
        wrfref(row->key, row->file, cntrl);
        file_utils::releaseunit(scr, "delete");
        out << fstr("(14x,3a)", "(basis sets have been saved in file ", row->file, ")");
    }
    file_utils::releaseunit(logunit);
    file_utils::releaseunit(cunit);
}

// ---------------------------------------------------------------------------------------------------------

void rdbasisset(const rdbasisset_args& args, const mpiparam&, basis& b, std::ostream& out) {
    const auto& cntrl = args.cntrl;
    const auto& kind = args.kind;
    const auto& natoms = args.natoms;
    const auto& symbols = args.symbols;
    const auto& lnorm = args.lnorm;
    const auto& lmxp1 = args.lmxp1;
    const auto& lspher = args.lspher;
    const auto& lsort = args.lsort;
    const auto& llitmax = args.llitmax;
    const std::string k(trim_right(kind));
    bascount_result r;
    {
        const std::string log = logbasis_file();
        std::int64_t logunit = file_utils::getunit(log);
        fio::open_spec spec;
        spec.file = log;
        fio::open(logunit, spec);
        std::int64_t err = bascount(cntrl, k, true, natoms, symbols, r, logunit, out);
        file_utils::releaseunit(logunit);
        if (err == 0) {
            file_utils::remove_file(log);
        } else {
            const logbasis_on_stop keep{log};
            rdbaslib(k, cntrl, symbols, natoms, out);
            err = bascount(cntrl, k, true, natoms, symbols, r, 6, out);
            if (err != 0) quit(" Fatal error in rdbasisset <bascount>");
            file_utils::remove_file(log);
        }
    }
    basis_set::allocate_basisset(natoms, r.nprim, r.ncart, r.ncons, r.nshell, r.lmaxp1, b);
    b.spherical = lspher;
    for (std::int64_t l = 1; l <= b.lmaxp1; ++l) b.nsfl[std::size_t(l)] = lspher ? 2 * l - 1 : l * (l + 1) / 2;
    {
        std::int64_t unit = file_utils::getunit(cntrl);
        std::int64_t iprlev = 0, ierror = 0;
        atoms_data d;
        d.prepare(natoms);
        atoaux(iprlev, symbols, cntrl, d, k, ierror, 6);
        if (ierror != 0) quit(" Fatal error in rdbasisset <atoaux>");
        const name_list& nl = d.list(atoms_kind::basis);
        b.nbastyp = nl.count;
        for (std::int64_t t = 0; t <= nl.count && std::size_t(t) < b.basnam.size(); ++t)
            b.basnam[std::size_t(t)] = nl.names[std::size_t(t)];
        for (std::int64_t a = 1; a <= natoms; ++a) b.iatbas[std::size_t(a)] = std::max<std::int64_t>(0, d.idx(atoms_kind::basis)[std::size_t(a)]);
        for (std::int64_t t = 1; t <= nl.count && std::size_t(t) < b.litmax.size(); ++t)
            b.litmax[std::size_t(t)] = d.litval[std::size_t(t)];
        b.npt = 0;
        b.nshell = 0;
        std::int64_t ncont = 0, status = 0;
        basget("$" + k + " ", iprlev, b, symbols, natoms, unit, cntrl, ncont, b.nsfl, lnorm, status, llitmax,
               false, out);
        if (status != 0) quit(" Fatal error in rdbasisset <basget>");
        file_utils::releaseunit(unit);
    }
    if (lmxp1 < b.lmaxp1) {
        out << fstr("(/,3A,/)", " Gaussian basis functions with angular momenta >",
                    std::string(1, lletters[std::size_t(lmxp1 - 1)]),
                    "..... are not allowed in this program version !");
        quit("Not allowed angular momenta <rdbasisset>.");
    }
    std::int64_t nshl0 = 0, nbf0 = 0, nsmbf0 = 0;
    b.lsorted = lsort;
    shlunz(b, lsort ? b.lmaxp1 : 1, nshl0, nbf0, nsmbf0, false, out);
    if (llitmax) {
        out << lstr("Auxiliary basis set     largest l-quantum type");
        for (std::int64_t t = 1; t <= b.nbastyp; ++t)
            out << fstr(
                "(5X,A30,A1)", pad_to(b.basnam[std::size_t(t)], 30),
                std::string(
                    1, lletters[std::size_t(std::clamp<std::int64_t>(b.litmax[std::size_t(t)], 1, 21) - 1)]));
    }
    b.isbfsh[std::size_t(b.nshell + 1)] = b.nsymbf;
    b.ibfsh[std::size_t(b.nshell + 1)] = b.nbfao + 1;
    if (b.nshell != nshl0) quit("rdbasisset: nshell/nshl0 differ!");
    if (b.nbfao != nbf0) quit("rdbasisset: nbfao/nbf0 differ!");
    if (nsmbf0 != b.nsymbf) quit("rdbasisset: nsymbf/nsmbf0 differ!");
    nambf(symbols, b);
}

} // namespace qx
