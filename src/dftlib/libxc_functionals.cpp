/*
 * Turns a functional text or a catalogue row into libxc objects held in dftpar, sets the switches
 * that go with them and prints what libxc reports. libxc_route handles texts: an "add" text fills
 * the slots from 1 up through add_functionals, any other text creates functional 1 through
 * create_first. libxc_row_setup takes its identifiers from the caller and shares create_first.
 * Both set uselibxc only after create_first returns, because that function reads the flag to tell
 * a first definition from a repeated one. Each object comes from libxc_create, and its handle
 * frees it.
 */
#include "dftlib/libxc_functionals.hpp"

#include "dftlib/functional_catalogue.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <xc.h>

#include <ostream>
#include <string>
#include <vector>

namespace qx {

namespace {

// The numbers behind a keyword: what follows its first occurrence in the text.
std::string_view after(std::string_view text, std::string_view word) {
    // A missing word gives an empty view, so the read that follows finds no number and its caller
    // stops the run.
    const std::size_t p = text.find(word);
    return p == std::string_view::npos ? std::string_view{} : text.substr(p + word.size());
}

void print_flags(const xc_func_info_type* info, std::ostream& out) {
    const int flags = xc_func_info_get_flags(info);
    // the flags in base 2, right-justified in 32 columns
    std::string bits;
    // Each step puts the lowest remaining bit in front, so the highest ends up leftmost: 5 gives
    // "1", "01", "101". Zero never enters the loop and gets its digit below.
    for (unsigned v = unsigned(flags); v != 0; v >>= 1)
        bits.insert(bits.begin(), char('0' + (v & 1u)));
    if (bits.empty()) bits = "0";
    out << fstr("(1x,a,a32)", "FLAGS= ", bits);
    static constexpr std::string_view orders[] = {
        "0th order properties  available", "1th order derivatives available", "2nd order derivatives available",
        "3rd order derivatives available"};
    // The lowest four flag bits stand for energy, first, second and third derivatives, in the
    // order of the table. Flags 5 would report the 0th and 2nd order lines.
    for (int bit = 0; bit < 4; ++bit)
        if ((flags & (1 << bit)) != 0) out << fstr("(1x,a)", orders[bit]);
}

void print_references(const xc_func_info_type* info, std::ostream& out) {
    for (int i = 0; i < XC_MAX_REFERENCES; ++i) {
        const func_reference_type* r = xc_func_info_get_references(info, i);
        // libxc ends a shorter list with a null pointer.
        if (r == nullptr) break;
        out << fstr("(1x,a,i1,2a)", "[", std::int64_t(i + 1), "] ", xc_func_reference_get_ref(r));
    }
}

void print_cam(const libxc_handle& f, std::ostream& out) {
    double omega = 0.0, alpha = 0.0, beta = 0.0;
    libxc_cam_coef(f, omega, alpha, beta);
    // libxc gives alpha as the full-range share of exact exchange and beta as the extra
    // short-range share. The output uses the other convention: short-range share, then the gain
    // towards long range. CAM-B3LYP has 0.65 and -0.46 in libxc and prints as 0.19 and 0.46.
    out << fstr("(1x,a,f10.5)", "alpha= ", alpha + beta) << fstr("(1x,a,f10.5)", "beta = ", -beta)
        << fstr("(1x,a,f10.5)", "omega= ", omega);
}

// Functional 1 (and 2 for the two-part rows) is created once per run. A later definition with other
// identifiers is refused: the objects evaluated must be those of the stored identifiers, and replacing
// objects another stage may already hold is not safe.
void create_first(std::int32_t id1, std::int32_t id2, std::string_view text, dftpar& d, bool references,
                  std::ostream& out) {
    if (d.uselibxc) {
        // A request without a second identifier is compared on the first one alone. A match
        // returns before the version lines, so they are printed once and the existing objects
        // stay.
        if (d.libxcid[0] != id1 || (id2 != 0 && d.libxcid[1] != id2))
            quit("a second libxc functional in one run is not supported: " + std::string(trim_right(text)));
        return;
    }
    int major = 0, minor = 0, micro = 0;
    xc_f03_version_qx(major, minor, micro, out, references);
    d.libxcid[0] = id1;
    d.libxcfun[0] = libxc_create(id1, text);
    // libxcinfo refers to the same object as functional 1, so no second one is created.
    d.libxcinfo = d.libxcfun[0];
    if (id2 != 0) {
        d.libxcid[1] = id2;
        d.libxcfun[1] = libxc_create(id2, text);
    }
}

// libxc numbers its functionals with 32-bit integers: a larger number would wrap round to another one.
const number_domain identifier = number_domain::count(1).at_most(2147483647.0);

void add_functionals(std::string_view text, dftpar& d, bool print, std::ostream& out) {
    // Added functionals are taken once per run; a later "add" text returns here without being
    // read.
    if (d.libxcadd) return;
    const std::string place = functional_place(text);
    const std::string_view rest = after(text, "add");
    // The count is read alone first because it fixes how many identifiers the second read must ask
    // for. For "add 2 130 101" n is 2, and the list read then takes 2, 130 and 101 from the same
    // text.
    std::int64_t n = 0;
    if (lread(rest, fref::at(n, number_domain::integer(), "count of added libxc functionals", place)) != iostat_ok ||
        n < 1)
        quit("no count of added libxc functionals in the functional text: " + std::string(trim_right(text)));
    if (n > 3) {
        out << fstr("(1x,a,i1,a)", "a maximum of ", std::int64_t(3), " additional functionals may be defined");
        quit("too many functionals for libxc");
    }
    // the count again, then its identifiers, as one list
    std::int64_t count = 0;
    std::int64_t ids[3] = {0, 0, 0};
    std::vector<fref> refs{fref::at(count, number_domain::integer(), "count of added libxc functionals", place)};
    for (std::int64_t i = 0; i < n; ++i)
        refs.push_back(fref::at(ids[i], identifier, "libxc identifier", place));
    if (list_read(rest, refs) != iostat_ok)
        quit("missing or unreadable libxc identifier in the functional text: " + std::string(trim_right(text)));
    // a null value ("add 2 130,") leaves its identifier 0, which names no functional
    for (std::int64_t i = 0; i < n; ++i)
        checked_count(ids[i], "", identifier, "libxc identifier", place);
    // Runs only after all identifiers have passed their check. Slot 0 belongs to functional 1, so
    // the first added one goes to slot 1, and nlibxc counts slot 0 too: two added functionals give
    // 3. The casts cannot wrap, as the domain ends at the largest 32-bit integer.
    for (std::int64_t i = 0; i < n; ++i) {
        auto& slot = d.libxcfun[std::size_t(i + 1)];
        d.libxcid[std::size_t(i + 1)] = std::int32_t(ids[i]);
        slot = libxc_create(std::int32_t(ids[i]), text);
        if (print) {
            out << fstr("(/,1x,a,1x,a)", "Loaded additional XC-Functional:", libxc_name(slot));
            print_flags(slot->info, out);
            print_references(slot->info, out);
        }
    }
    d.nlibxc = n + 1;
    d.libxcadd = true;
}

} // namespace

libxc_handle libxc_create(std::int32_t id, std::string_view text) {
    const auto unknown = [&] {
        quit("libxc does not know functional " + std::to_string(id) + " of the functional text: " +
             std::string(trim_right(text)));
    };
    // an initialisation that fails keeps what it had allocated, so an unknown number is refused before it
    if (xc_family_from_id(id, nullptr, nullptr) == XC_FAMILY_UNKNOWN) unknown();
    // From here the object has two parts, the structure from xc_func_alloc and what xc_func_init
    // puts into it. If the initialisation fails, only the structure is freed. The handle's deleter
    // calls xc_func_end first, since that needs the structure still in place.
    xc_func_type* p = xc_func_alloc();
    if (p == nullptr) quit("libxc could not allocate a functional");
    if (xc_func_init(p, id, XC_POLARIZED) != 0) {
        xc_func_free(p);
        unknown();
    }
    return libxc_handle(p, [](xc_func_type* f) {
        xc_func_end(f);
        xc_func_free(f);
    });
}

void xc_f03_version_qx(int& major, int& minor, int& micro, std::ostream& out, bool references) {
    xc_version(&major, &minor, &micro);
    out << fstr("(' Libxc version: ',i1,'.',i1,'.',i1)", std::int64_t(major), std::int64_t(minor),
                std::int64_t(micro));
    if (references) out << fstr("(1x,a)", xc_reference()) << fstr("(1x,a)", xc_reference_doi());
}

double libxc_exx_coef(const libxc_handle& f) { return xc_hyb_exx_coef(f.get()); }

void libxc_cam_coef(const libxc_handle& f, double& omega, double& alpha, double& beta) {
    xc_hyb_cam_coef(f.get(), &omega, &alpha, &beta);
}

// Cut to 120 characters; libxc_route also hands this shortened name back as the functional text.
std::string libxc_name(const libxc_handle& f) {
    std::string name = xc_func_info_get_name(f->info);
    if (name.size() > 120) name.resize(120);
    return name;
}

void libxc_route(std::string& text, dftpar& d, bool print, std::ostream& out) {
    if (const std::size_t add = text.find("add"); add != std::string::npos) {
        // An "add" text only adds: a functional 1 named before "add" on the same line would never be
        // created, and the run would go on with another functional, so that line is refused.
        const std::size_t lib = text.find("libxc");
        // The test looks for anything but blanks between "libxc" and "add". In "libxc 101 add 1
        // 130" the 1 at position 6 lies before "add" at 10, so the line is refused; in "libxc add
        // 1 130" the first non-blank is "add" itself. A text without "libxc" also passes on to the
        // adding.
        if (lib < add && text.find_first_not_of(' ', lib + 5) < add)
            quit("a libxc functional and the functionals added to it go on separate lines: \"functional " +
                 std::string(trim_right(std::string_view(text).substr(0, add))) +
                 "\", then \"functional libxc " +
                 std::string(trim_right(std::string_view(text).substr(add))) + "\"");
        add_functionals(text, d, print, out);
        return;
    }
    // A whole functional: the switches of an earlier line do not carry over.
    clear_type_switches(d);
    d.nfun = 600;
    std::int64_t id = 0;
    const std::string place = functional_place(text);
    if (lread(after(text, "libxc"), fref::at(id, identifier, "libxc identifier", place)) != iostat_ok || id == 0)
        quit("missing or unreadable libxc identifier in the functional text: " + std::string(trim_right(text)));
    create_first(std::int32_t(id), 0, text, d, true, out);
    const std::string name = libxc_name(d.libxcfun[0]);
    // The caller's text is replaced only now, because the reads and messages above still need the
    // original.
    text = name;
    d.uselibxc = true;
    if (!print) return;

    const xc_func_info_type* info = d.libxcfun[0]->info;
    std::string_view kind = "of unknown kind";
    switch (xc_func_info_get_kind(info)) {
    case XC_EXCHANGE: kind = "an exchange functional"; break;
    case XC_CORRELATION: kind = "a correlation functional"; break;
    case XC_EXCHANGE_CORRELATION: kind = "an exchange-correlation functional"; break;
    case XC_KINETIC: kind = "a kinetic energy functional"; break;
    default: break;
    }
    std::string_view family = "unknown";
    switch (xc_func_info_get_family(info)) {
    case XC_FAMILY_LDA:
        family = "LDA";
        d.islda = true;
        break;
    case XC_FAMILY_GGA:
        family = "GGA";
        d.isgga = true;
        break;
    case XC_FAMILY_MGGA:
        family = "MGGA";
        d.ismgga = true;
        break;
    case XC_FAMILY_HYB_GGA:
        family = "Hybrid GGA";
        d.isgga = d.ishyb = true;
        break;
    case XC_FAMILY_HYB_MGGA:
        family = "Hybrid MGGA";
        d.ismgga = d.ishyb = true;
        break;
    default: quit("Functional not defined in libxc library.");
    }
    out << fstr("(1x,a,1x,a)", "Name of XC-Functional:", name) << fstr("(1x,a,1x,a)", "XC-family:", family)
        << fstr("(1x,a,1x,a)", "XC-kind:  ", kind);
    print_flags(info, out);
    const int flags = xc_func_info_get_flags(info);
    // Range separation implies exact exchange, so ishyb is set here too, and the scaling factor
    // further down is printed after this block for that reason. The CAMY and VV10 flags stop the
    // run.
    if ((flags & XC_FLAGS_HYB_CAM) != 0) {
        out << fstr("(1x,a)", "range-separated functional");
        d.isrsh = d.ishyb = d.libxcrsh = true;
        print_cam(d.libxcfun[0], out);
    }
    if ((flags & XC_FLAGS_HYB_CAMY) != 0) {
        out << lstr("range-separated functionals (CAMY-type) currently not available");
        quit("functional type not available");
    }
    if ((flags & XC_FLAGS_VV10) != 0) {
        out << lstr("VV10 currently not available");
        quit("functional type not available");
    }
    if (d.ishyb) out << fstr("(1x,a,f10.5)", "HF exchange scaling factor = ", exchfac(d, d.nfun, 0.0));
    print_references(info, out);
}

void libxc_row_setup(int row, std::int32_t id1, std::int32_t id2, std::string_view keyword, dftpar& d, bool print,
                     std::ostream& out) {
    // Row 16 prints the libxc version without the citation lines.
    create_first(id1, id2, keyword, d, row != 16, out);
    // These equal what create_first has just stored or accepted. nlibxc is set only for a two-part
    // row; a row with one functional leaves it as it was.
    d.libxcid[0] = id1;
    if (id2 != 0) {
        d.libxcid[1] = id2;
        d.nlibxc = 2;
    }
    d.uselibxc = true;
    // The range-separated rows are listed by number, and the switch is set whether or not anything
    // is printed. What follows the print test only writes output.
    const bool rsh = row == 17 || row == 19 || row == 20 || row == 21 || row == 58;
    if (rsh) d.libxcrsh = true;
    if (!print) return;
    out << fstr("(1x,a,1x,a)", "Name of XC-Functional:", libxc_name(d.libxcfun[0]));
    if (row == 10 || row == 12) out << fstr("(1x,a,f10.5)", "HF exchange scaling factor = ", exchfac(d, d.nfun, 0.0));
    if (rsh) print_cam(d.libxcfun[0], out);
    print_references(d.libxcfun[0]->info, out);
}

} // namespace qx
