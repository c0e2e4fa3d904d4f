/*
 * Feeds raw bytes to the suite's text and binary parsers, one small driver function per parser or
 * group of parsers. A driver writes the input to a fixed file name, wraps it in a stream or cuts
 * it into lines, then calls its readers with small fixed dimensions, often those of a water
 * molecule. A table pairs each driver with its name; find_entry searches it and run_one calls the
 * driver found, absorbs the two expected stop exceptions and closes units left open. Because file
 * names are relative and many readers print to std::cout, setup has to run first: it moves the
 * process into a new temporary directory and silences the console streams.
 */
#include "entries.hpp"

#include "anelixlib/pointval.hpp"
#include "cifconv/cif_reader.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmoatodef.hpp"
#include "crystlib/embed_input.hpp"
#include "dftlib/dft_input.hpp"
#include "lmolib/localize.hpp"
#include "orvexlib/embedding_sites.hpp"
#include "pxlib/cosmo.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/px_perception.hpp"
#include "pxlib/readers.hpp"
#include "pxlib/stop.hpp"
#include "pxlib/text.hpp"
#include "ufflib/coord_input.hpp"
#include "ufflib/uff_input.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/keyword.hpp"
#include "utilib/quit.hpp"
#include "utilmod/basis_read.hpp"
#include "utilmod/mo_groups.hpp"
#include "utilmod/structure_io.hpp"
#include "utilmod/type_ecp.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

namespace qxfuzz {

namespace {

namespace fs = std::filesystem;
using namespace qx;

// Truncation keeps the tail of a longer earlier input out of this one, and binary mode passes
// bytes through unchanged.
void put(const char* name, std::string_view text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Returns copies, so the lines do not depend on the input buffer. A final newline adds no extra
// line, but empty lines inside the text are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> v;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        v.emplace_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return v;
}

// The first line of the input and the rest after it.
std::pair<std::string_view, std::string_view> split_first(std::string_view text) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return {text, {}};
    return {text.substr(0, nl), text.substr(nl + 1)};
}

// ---------------------------------------------------------------------------------------------------
// Control file: group search, option values and file references.

void control_groups(std::string_view input) {
    put("control", input);
    std::string line;
    std::int64_t istat = 0, value = 0;
    std::int64_t unit = file_utils::getunit("control");
    gtlopt("$title", line, "control", 7, unit, istat);
    gtiopt("$scfiterlimit", value, "control", 7, unit, istat, number_domain::integer(), "$scfiterlimit");
    std::string found;
    std::int64_t ifile = 0, iback = 0;
    namfil(unit, "control", found, "$basis", 6, "file=", 5, 1, ifile, 0, iback);
    // The unit is given back before the same file is opened again for the sequential searches. If
    // a reader stops by exception, this call is skipped and run_one closes the unit.
    file_utils::releaseunit(unit);
    unit = file_utils::open_seq("control", {.form = "formatted", .status = "old"});
    std::int64_t ipos = 0, count = 0;
    getstr(unit, 1, ipos, line, "$coord");
    getgrp(unit, 1, 2, count, line, "$scf");
    // Empties the buffer so that the next search does not start with text from the $scf call.
    line.clear();
    getstr(unit, -1, ipos, line, "file=");
    file_utils::releaseunit(unit);
}

// The word readers on one line.
void words(std::string_view input) {
    // The first line is the text to parse; the second, if present, is the keyword looked up in it.
    const auto [first, rest] = split_first(input);
    std::string text(first), cval;
    std::int64_t nlen = 0, ival = 0;
    double rval = 0;
    const number_domain any = number_domain::finite(), whole = number_domain::integer();
    rdebbs(text, 0, 1, 0, 0, nlen, ival, rval, cval, whole, "n", "fuzz");
    rdebbs(text, 0, 0, 1, 0, nlen, ival, rval, cval, any, "x", "fuzz");
    rdchar(text, cval, -8, nlen);
    // Starts the next group of readers from the full line again, whatever the calls above left in
    // text.
    text.assign(first);
    rdintg(text, ival, 1, nlen, number_domain::count(1).costing(8.0), "n", "fuzz");
    rdreal(text, rval, 1, nlen, number_domain::positive(), "x", "fuzz");
    rdchar(text, cval, 1, nlen);
    const std::string key(rest.substr(0, rest.find('\n')));
    // An empty keyword is replaced by "x" for the two option readers, while isword and rembl
    // further down are skipped for it.
    inpropt(first, key.empty() ? "x" : key, rval, any, "fuzz");
    inpiopt(first, key.empty() ? "x" : key, ival, whole, "fuzz");
    std::string s(first);
    iblank(s);
    std::int64_t b = 0, e = 0;
    for (std::int64_t start = 0; start < static_cast<std::int64_t>(first.size()); start = e) {
        nextwd(first, start, b, e);
        // Each round continues from the end of the last word, so a word end that does not move
        // past start would repeat forever; this test ends the loop then, and also when no word is
        // found.
        if (b == 0 || e <= start) break;
    }
    if (!key.empty()) {
        isword(first, static_cast<std::int64_t>(key.size()), key);
        std::string l(first);
        std::int64_t ierr = 0;
        rembl(l, key, static_cast<std::int64_t>(key.size()), ierr);
    }
    std::string c(first);
    // Takes the position from the first byte, reduced to 0..size-1: "abc" gives 97 % 3 = 1. The
    // unsigned cast keeps bytes above 127 from turning negative, and the test for an empty string
    // avoids a modulo by zero.
    if (!c.empty()) cmprs(c, static_cast<std::int64_t>(static_cast<unsigned char>(c[0]) % c.size()));
}

// The keyword record a reader of the table fills.
template <class K> std::type_identity<K> kind_of(void (*)(K&, std::string_view, bool&)) {
    return {};
}

// One line through the keyword table of every kind.
void keywords(std::string_view input) {
    using namespace type_keyword;
    const auto [first, rest] = split_first(input);
    std::string key(rest.substr(0, rest.find('\n')));
    if (key.empty()) key = "scfconv";
    // A longer name is cut, so the init functions never receive a key wider than key_width.
    if (key.size() > key_width) key.resize(key_width);
    const std::string_view line = first;
    // Makes a new record of the type that rd fills, sets it up with the key and default, then
    // reads the line into it. No kind sees what another left behind, but an exception from one
    // reader ends the entry before the later kinds run.
    auto one = [&](auto init, auto rd, auto def) {
        typename decltype(kind_of(rd))::type k;
        bool found = false;
        init(k, key, def);
        rd(k, line, found);
    };
    one(init_ikeyword, rdikeyword, std::int64_t{1});
    one(init_rkeyword, rdrkeyword, 1.0);
    one(init_lkeyword, rdlkeyword, false);
    one(init_ckeyword, rdckeyword, std::string_view("none"));
    one(init_likeyword, rdlikeyword, std::int64_t{2});
    one(init_lrkeyword, rdlrkeyword, 2.0);
    one(init_lckeyword, rdlckeyword, std::string_view("x"));
    one(init_ickeyword, rdickeyword, std::int64_t{3});
}

// ---------------------------------------------------------------------------------------------------
// Structure, basis and ECP blocks.

void coord(std::string_view input) {
    put("control", input);
    {
        // This structure lives only in the inner block; rdstructure below fills a new one from the
        // same file.
        structure s;
        std::int64_t nquest = 0, error = 0;
        rdxyz("control", s, nquest, error, true, true, std::cout);
    }
    structure s;
    mpiparam p;
    // The flag comes from a plain substring search, so "$periodic" anywhere in the input sets it,
    // not just at the start of a line.
    rdstructure("control", p, input.find("$periodic") != std::string_view::npos, s, std::cout);
}

void basis_block(std::string_view input) {
    put("block", input);
    // Entry l holds 2l - 1, so 1, 3, 5 and so on up to 43 at l = 22. Entry 0 stays zero, which
    // lets l serve as the index directly. The table is built once and shared by all inputs.
    static const std::vector<std::int64_t> ftable = [] {
        std::vector<std::int64_t> t(23);
        for (std::int64_t l = 1; l <= 22; ++l)
            t[std::size_t(l)] = 2 * l - 1;
        return t;
    }();
    // Runs the reader twice, first only counting, then reading with normalisation on. Each pass
    // needs its own basis and a newly opened unit, since the first pass has already moved through
    // the file.
    for (const bool count_only : {true, false}) {
        basis b;
        basis_set::allocate_basisset(1, 2, 1, 2, 1, 3, b);
        std::int64_t unit = file_utils::open_seq("block", {.form = "formatted", .status = "old"});
        std::string line;
        // Consumes the first line, so rdbas starts on the second.
        fio::read_line(unit, line);
        basis_refs refs;
        std::int64_t status = 0;
        rdbas_counts counts;
        rdbas({.unit = unit, .normalise = !count_only, .ftable = ftable, .count_only = count_only}, b, counts,
              refs, status, std::cout);
        file_utils::releaseunit(unit);
    }
}

void ecp_block(std::string_view input) {
    put("ecp", input);
    type_ecp::ecpparam sc, so;
    // Both records get the same dimensions and must be allocated before rdecpparam receives them.
    type_ecp::allocate_ecpparam(sc, 2, 4, 20);
    type_ecp::allocate_ecpparam(so, 2, 4, 20);
    std::int64_t unit = file_utils::open_seq("ecp", {.form = "formatted", .status = "old"});
    std::int64_t ncore = 0, status = 0;
    rdecpparam(unit, 1, sc, so, ncore, status, false, std::cout);
    file_utils::releaseunit(unit);
}

// ---------------------------------------------------------------------------------------------------
// MO groups, inline text or a .bin file, read for a water-like symmetry.

void read_mos(bool unform) {
    mo_irreps irr;
    irr.labels = {"a1  ", "a2  ", "b1  ", "b2  "};
    // The sizes passed to moinp follow from these four numbers: 24 is their sum and 11 * 11 + 4 +
    // 16 + 49 = 190 the sum of their squares. Change one and both must change with it.
    irr.nsao = {11, 2, 4, 7};
    mpiparam mp;
    mo_lists lists;
    std::string format = "(4d20.14)";
    std::vector<double> eig, coef;
    std::int64_t icompl = 1;
    moinp_result res;
    moinp(0, "control", mp, irr, 24, 11 * 11 + 4 + 16 + 49, {3, 0, 1, 1}, lists, format, eig, coef, icompl, 0,
          false, res, "$scfmo ", unform, std::cout);
}

void scfmo_text(std::string_view input) {
    put("control", input);
    read_mos(false);
}

void scfmo_bin(std::string_view input) {
    // The control file is fixed and its $scfmo line refers to "mos"; only the contents of mos.bin
    // come from the input.
    put("control", "$title\nwater\n$symmetry c2v\n$scfmo    file=mos\n$end\n");
    put("mos.bin", input);
    read_mos(true);
}

// ---------------------------------------------------------------------------------------------------
// Edit descriptors: the first line is the format; the second names the list items by letter (i integer,
// j 32-bit integer, r real, l logical, a text); the rest are records to read.

std::vector<char> kinds_of(std::string_view letters) {
    std::vector<char> k;
    // The limit of 64 applies before filtering, so unknown letters use up places: "ixr" gives i
    // and r, but an i after 64 unknown letters is lost.
    for (char c : letters.substr(0, 64))
        if (c == 'i' || c == 'j' || c == 'r' || c == 'l' || c == 'a') k.push_back(c);
    return k;
}

// Storage for the items to be read, with refs as the list handed to the reader. Every array has
// one slot per item, and item n uses slot n of the array for its letter. The arrays get their full
// size before any reference is taken and must not be resized afterwards, since that would leave
// refs pointing at freed memory.
struct targets {
    std::vector<std::int64_t> i;
    std::vector<int> j;
    std::vector<double> r;
    std::unique_ptr<bool[]> l; // a vector<bool> gives no references
    std::vector<std::string> a;
    std::vector<fref> refs;
    explicit targets(const std::vector<char>& kinds) {
        i.resize(kinds.size());
        j.resize(kinds.size());
        r.resize(kinds.size());
        l = std::make_unique<bool[]>(kinds.size());
        a.resize(kinds.size());
        for (std::size_t n = 0; n < kinds.size(); ++n) {
            switch (kinds[n]) {
            case 'i':
                refs.emplace_back(i[n], number_domain::integer(), "i", "fuzz");
                break;
            case 'j':
                refs.emplace_back(j[n], number_domain::count(0), "j", "fuzz");
                break;
            case 'r':
                refs.emplace_back(r[n], number_domain::finite(), "r", "fuzz");
                break;
            case 'l':
                refs.emplace_back(l[n]);
                break;
            default:
                // For the letters "aaa" the middle item starts as six blanks and the outer two
                // start empty.
                if (n % 2) a[n].assign(6, ' '); // a declared length, and the take-it-all form
                refs.emplace_back(a[n]);
                break;
            }
        }
    }
};

void edit_descriptors(std::string_view input) {
    const auto [text, rest] = split_first(input);
    // The same format object first writes made-up values and then reads the records, so a stop
    // while it is being built or while writing means the records are not read.
    const fortran_format f(text);
    const auto [letters, records] = split_first(rest);
    const std::vector<char> kinds = kinds_of(letters);
    // Covers both zeros, the smallest and largest doubles, infinities, NaN and values such as
    // 99999.5 that may gain a digit when rounded. The choice goes by position in the whole list,
    // not among the reals: an r at position 8 gets 5e-324.
    static const double reals[] = {
        0.0,    -0.0,      1.0,        -1.5,      0.1,     99999.5, 1e-300,   1.7976931348623157e308,
        5e-324, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0, 123.456, -86.78,  999950.0, 0.4};
    std::vector<fitem> items;
    for (std::size_t n = 0; n < kinds.size(); ++n) {
        switch (kinds[n]) {
        case 'i':
        case 'j':
            // Gives both signs and several widths: -40000 at n = 0, -405 at n = 5 and 7514 at n =
            // 6. The cast comes before the subtraction, because an unsigned result could not go
            // below zero.
            items.emplace_back(static_cast<std::int64_t>(n * 7919) - 40000);
            break;
        case 'r':
            items.emplace_back(reals[n % std::size(reals)]);
            break;
        case 'l':
            items.emplace_back(n % 2 == 0);
            break;
        default:
            items.emplace_back(std::string_view("text"));
        }
    }
    std::string out;
    f.write(out, items);
    const std::vector<std::string> recs = lines_of(records);
    // These views point into recs, which must stay alive and unchanged until the read is done.
    std::vector<std::string_view> views(recs.begin(), recs.end());
    targets t(kinds);
    f.read(views, t.refs);
}

void list_directed(std::string_view input) {
    // There is no format line here: the item letters come first and the records follow.
    const auto [letters, records] = split_first(input);
    const std::vector<char> kinds = kinds_of(letters);
    const std::vector<std::string> recs = lines_of(records);
    // A cursor over the records for list_read. next is static so that it can be passed as a plain
    // function pointer, and it finds its state through ctx. It hands out one line per call and
    // reports iostat_end once they are used up.
    struct src {
        const std::vector<std::string>* recs;
        std::size_t at = 0;
        static int next(void* ctx, std::string_view& rec) {
            auto* s = static_cast<src*>(ctx);
            if (s->at >= s->recs->size()) return iostat_end;
            rec = (*s->recs)[s->at++];
            return iostat_ok;
        }
    } s{&recs};
    targets t(kinds);
    list_read(&src::next, &s, t.refs);
}

// ---------------------------------------------------------------------------------------------------
// Crystal and molecule files.

void cif(std::string_view input) {
    // This stop type is caught here because the handlers in run_one name only qx::fatal and
    // px::stop_error.
    try {
        cifconv::read_cif_lines(lines_of(input));
    } catch (const cifconv::cif_stop&) {
        // the reader's designed stop
    }
}

void smiles(std::string_view input) {
    px::reset_call_records(99);
    px::open_scratch_channel();
    auto m = std::make_unique<px::molecule>();
    auto marks = std::make_unique<px::atom_marks>();
    // The molecule text travels inside the name itself, after the "smi:" prefix; anything beyond
    // the first line is ignored.
    const std::string name = "smi:" + std::string(input.substr(0, input.find('\n')));
    // The width is 300 or the full length of the name if that is larger, so a long input is not
    // cut: 400 characters make a name of 404 and ask for a width of 404.
    px::read_smiles(px::pad_to(name, std::max<std::size_t>(300, name.size())), *m, nullptr, *marks,
                    px::iout_scratch);
}

void sd(std::string_view input) {
    px::reset_call_records(99);
    px::open_scratch_channel();
    auto m = std::make_unique<px::molecule>();
    // The braces matter: with round brackets this line would declare a function instead of a
    // stream.
    std::istringstream in{std::string(input)};
    px::readsdf(px::pad_to("input.sdf", 300), *m, in, px::iout_scratch);
}

// ---------------------------------------------------------------------------------------------------
// Data groups of the control file, read for a water molecule. The input is the whole control file.

// The three atoms the group readers are given: O at the origin, two H (bohr).
const structure& water() {
    static const structure s = [] {
        // Uses its own file name because the first call can come after a driver has written its
        // input to "control", which must not be overwritten.
        put("water.control", "$coord\n 0.0 0.0 0.0 o\n 1.43 0.0 1.11 h\n -1.43 0.0 1.11 h\n$end\n");
        structure w;
        std::int64_t nquest = 0, error = 0;
        rdxyz("water.control", w, nquest, error, false, true, std::cout);
        // Callers rely on three atoms, so a failure here aborts the process instead of passing for
        // a clean stop.
        if (w.natoms != 3) std::abort();
        return w;
    }();
    return s;
}

// Same order as the atoms in water(); the count of 3 passed along with this list must match its
// length.
const std::vector<std::string> water_symbols = {"o", "h", "h"};

// One stream shared by all callers and emptied on each call, so listings do not pile up over many
// inputs. Text from an earlier call is gone once sink is called again.
std::ostringstream& sink() {
    static std::ostringstream out;
    out.str({});
    return out;
}

void dft(std::string_view input) {
    put("control", input);
    // Both selector values are tried on the same input, each with its own dftpar and a newly
    // opened unit.
    for (const std::int64_t selector : {0, 1}) {
        dftpar d;
        d.radtab[2].assign(104, 1.0);
        gridin_input in;
        in.program = "orvex";
        in.selector = selector;
        in.unit = file_utils::open_seq("control", {.form = "formatted", .status = "old"});
        gridin(d, in, sink());
        file_utils::releaseunit(in.unit);
    }
    // get_functional starts from another unused dftpar and gets the file name instead of an open
    // unit.
    dftpar d;
    get_functional(d, "control", mpiparam{}, true, sink());
}

void cosmo(std::string_view input) {
    put("control", input);
    cosmo_module::cosmo_data c;
    cosmo_module::init_cosmo_data("control", mpiparam{}, 3, 1, water_symbols, c, false);
}

void cosmo_atoms(std::string_view input) {
    put("control", input);
    cosmo_atom_radii r;
    // One element per atom, matching the count of 3 given to cosmoatodef.
    r.next.assign(3, 0);
    r.group.assign(3, 0);
    r.radius.assign(3, 0.0);
    r.nwithout = 3;
    std::int64_t status = 0;
    std::int64_t unit = file_utils::open_seq("control", {.form = "formatted", .status = "old"});
    cosmoatodef(unit, 3, water_symbols, r, status);
    file_utils::releaseunit(unit);
}

void embed(std::string_view input) {
    put("control", input);
    // The dimensions have to be read first, because rdembed takes them as an argument; both calls
    // go through the same file.
    const embed_dims dims = rdembdim("control", sink());
    rdembed("control", dims);
}

void uff(std::string_view input) {
    put("control", input);
    uff::uffrdinput("control", 3);
}

// ffgeom's structure: the $coord group of its coordinate file.
void uff_coord(std::string_view input) {
    put("coord", input);
    // The atom count found here is passed to uffrdcoord, whose coordinates and labels then go to
    // getflist and getchg, so the four calls depend on this order.
    const std::int64_t n = uff::fnatoms("coord");
    std::vector<double> xyz;
    std::vector<std::string> labels;
    uff::uffrdcoord("coord", xyz, labels, n);
    std::int64_t nfree = 0, nafix = 0;
    std::vector<std::int64_t> undosort;
    uff::getflist(xyz, labels, nfree, nafix, undosort, sink());
    uff::getchg(labels);
}

// Both layouts of the sites (the plain and the pe one, with or without daltoninp) come from the options of
// the group line.
void point_charges(std::string_view input) {
    put("control", input);
    type_multmom::multmom set;
    std::vector<type_multmom::multmom> indsets;
    pe_data::pe_record pe;
    bool selfenergy = false;
    readpointcharges_args a;
    a.control = "control";
    // The nine numbers form a 3 by 3 unit matrix, an operation that leaves every position
    // unchanged.
    a.ops = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    a.mol = &water();
    a.listing = 1;
    readpointcharges(set, indsets, pe, selfenergy, a, sink());
}

// The option text of the $localize line, for a closed-shell and an unrestricted set of 7 orbitals.
void localize(std::string_view input) {
    const std::string_view line = split_first(input).first;
    const std::vector<double> eig = {-20.5, -1.3, -0.7, -0.5, -0.4, 0.2, 0.3};
    // Five doubly occupied levels make 10 electrons. The unrestricted call below keeps that total
    // with 14 entries, seven per spin, of which five in each set hold one electron.
    std::vector<double> occ = {2, 2, 2, 2, 2, 0, 0};
    locop(7, 1, false, eig, occ, 0.1, false, line, sink());
    std::vector<double> eig2 = eig;
    // Appends from eig and not from eig2 itself, because inserting a vector's own range into it is
    // not allowed.
    eig2.insert(eig2.end(), eig.begin(), eig.end());
    occ = {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0};
    locop(7, 2, true, eig2, occ, 0.1, true, line, sink());
}

void pointval(std::string_view input) {
    put("control", input);
    // Built once and reused for every input. It holds the name of the control file, not its
    // contents, so put has to write the new input before each call. The energies, occupations and
    // basis counts all agree on seven.
    static const calculation c = [] {
        calculation k;
        k.control = "control";
        k.mol = water();
        k.nsao_total = 7;
        k.view.nbf = 7;
        k.view.ncart = 7;
        k.alpha.energy = {-20.5, -1.3, -0.7, -0.5, -0.4, 0.2, 0.3};
        k.occ.alpha = {1, 1, 1, 1, 1, 0, 0};
        return k;
    }();
    read_pointval_request(c, sink());
}

// ---------------------------------------------------------------------------------------------------
// The molecule files of pxlib, each through its reader as readmol calls it.

struct px_arrays {
    px::coords xyz{};
    px::symbol_list sym{};
    px::bond_list bonds{};
    px::olf_values olf{};
    px::arr1<int, px::maxat> ian{};
};

// Every px_ driver calls this before its reader: it resets the call records, opens the scratch
// channel and returns zeroed arrays, so no atoms or bonds carry over from the previous input.
std::unique_ptr<px_arrays> px_start() {
    px::reset_call_records(99);
    px::open_scratch_channel();
    return std::make_unique<px_arrays>();
}

void px_xyz(std::string_view input) {
    auto a = px_start();
    std::istringstream in{std::string(input)};
    int nat = 0, charge = 0, status = 0;
    px::read_xyz(nat, px::maxat, in, a->xyz, a->sym, charge, status);
}

void px_ctb(std::string_view input) {
    auto a = px_start();
    std::istringstream in{std::string(input)};
    int nat = 0, nbo = 0, charge = 99, status = 0;
    px::read_ctb(nat, nbo, px::maxat, in, a->bonds, a->sym, charge, status);
}

void px_pdb(std::string_view input) {
    auto a = px_start();
    std::istringstream in{std::string(input)};
    int nat = 0;
    px::read_pdb(nat, px::maxat, in, a->xyz, a->sym);
}

void px_mol2(std::string_view input) {
    auto a = px_start();
    std::istringstream in{std::string(input)};
    int nat = 0, nbo = 0, charge = 0, noh = 0, status = 0;
    px::read_ml2(nat, nbo, px::maxat, in, a->xyz, a->bonds, a->sym, charge, noh, status, px::iout_scratch);
}

void px_olf(std::string_view input) {
    auto a = px_start();
    std::istringstream in{std::string(input)};
    int nat = 0, nbo = 0;
    px::read_olf(nat, nbo, px::maxat, in, a->xyz, a->sym, a->bonds, a->olf);
}

void px_car(std::string_view input) {
    auto a = px_start();
    std::istringstream in{std::string(input)};
    int nat = 0, charge = 0;
    double etot = 0, ediel = 0;
    px::read_car(nat, px::maxat, in, a->xyz, a->sym, etot, ediel, charge);
}

// A .cosmo file: its coordinate section as readmol reads it, then the energy, atoms and segments as the
// dielectric estimate reads them.
void px_cosmo(std::string_view input) {
    auto a = px_start();
    {
        std::istringstream in{std::string(input)};
        int nat = -99, charge = 0;
        double etot = 0, ediel = 0;
        px::read_car(nat, px::maxat, in, a->xyz, a->sym, etot, ediel, charge);
    }
    // A second stream over the same bytes, because the coordinate read above has used up part or
    // all of the first.
    std::istringstream in{std::string(input)};
    // px::cosmo outlives the call, so without this reset the atoms of an earlier input would still
    // be there.
    px::cosmo = px::cosmo_record{};
    px::cosmo.lastat[1] = 1;
    int layout = 0, status = 0;
    double energy = 0, volume = 0;
    px::read_data_px(in, 2, layout, energy, volume);
    px::read_mol_px(in, 2, layout, "input.cosmo", px::iout_scratch);
    // lastat[1] was set to 1 above, so unless the atom reader changes it, segments are read only
    // when lastat[2] is at least 2.
    if (px::cosmo.lastat[2] > px::cosmo.lastat[1]) px::read_seg_px(in, 2, layout, status, px::iout_scratch);
}

void px_ccf(std::string_view input) {
    auto a = px_start();
    // Each mode reads from the start of the input through its own stream, but the arrays are
    // shared, so the second pass begins with whatever the first stored.
    for (const int mode : {-5, -4}) {
        std::istringstream in{std::string(input)};
        int nat = 0, nseg = 0;
        double h1 = 0, h2 = 0, area = 0, charge = 0;
        px::read_ccf_px(nat, nseg, in, mode, a->ian, h1, h2, a->xyz, px::maxat, area, charge);
    }
}

// MOPAC input (.dat), archive (.arc, searched for the final geometry) and output, jobs one after another.
void px_mopac(std::string_view input) {
    auto a = px_start();
    for (const int start : {1, -1}) {
        std::istringstream in{std::string(input)};
        // nat carries the start value into the reader as an argument, so it is set again for each
        // pass.
        int nat = start;
        px::read_mopdatarc(nat, px::maxat, in, a->xyz, a->sym, a->ian, px::iout_scratch);
    }
    // Clears a record that outlives the call before the output reader runs.
    px::anamop1 = px::anamop1_record{};
    std::istringstream in{std::string(input)};
    int nsdf = 0, ierr = 0;
    // The stream and nsdf carry over from job to job, while the counts start at zero each time.
    // The limit of 50 bounds the loop even if the reader keeps reporting another job.
    for (int job = 0; job < 50; ++job) {
        int nat = 0, nbo = 0;
        px::readmopout(nat, nbo, a->xyz, a->sym, in, nsdf, px::pad_to("input.out", 300), ierr);
        if (nsdf <= 0 || ierr != 0) break;
    }
}

// A new driver becomes reachable only through a row here. The names must be unique, because
// find_entry returns the first match.
const entry all[] = {
    {"control_groups", control_groups},
    {"words", words},
    {"keywords", keywords},
    {"coord", coord},
    {"basis_block", basis_block},
    {"ecp_block", ecp_block},
    {"scfmo_text", scfmo_text},
    {"scfmo_bin", scfmo_bin},
    {"edit_descriptors", edit_descriptors},
    {"list_directed", list_directed},
    {"cif", cif},
    {"smiles", smiles},
    {"sd", sd},
    {"dft", dft},
    {"cosmo", cosmo},
    {"cosmo_atoms", cosmo_atoms},
    {"embed", embed},
    {"uff", uff},
    {"uff_coord", uff_coord},
    {"point_charges", point_charges},
    {"localize", localize},
    {"pointval", pointval},
    {"px_xyz", px_xyz},
    {"px_ctb", px_ctb},
    {"px_pdb", px_pdb},
    {"px_mol2", px_mol2},
    {"px_olf", px_olf},
    {"px_car", px_car},
    {"px_cosmo", px_cosmo},
    {"px_ccf", px_ccf},
    {"px_mopac", px_mopac},
};

// Console output of the readers goes nowhere; the descriptors 1 and 2 stay for the fuzzer's reports.
class null_buffer : public std::streambuf {
  protected:
    // Must not return the end-of-file value, which would mark the stream as failed; not_eof maps
    // that one value to another and leaves the rest as they are.
    int overflow(int c) override { return traits_type::not_eof(c); }
    // Reports all n characters as written, so the stream sees a complete write.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

} // namespace

std::span<const entry> entries() {
    return all;
}

// Gives null for an unknown name, which the caller has to check. A pointer that is found refers to
// the static table and stays valid for the whole run.
const entry* find_entry(std::string_view name) {
    for (const entry& e : all)
        if (name == e.name) return &e;
    return nullptr;
}

void setup() {
    static bool done = false;
    // A repeated call does nothing, so there is one directory and one exit handler per process.
    if (done) return;
    done = true;
    // Never destroyed: the standard streams are flushed at exit, after function-local statics are gone.
    static null_buffer* const nowhere = new null_buffer;
    std::cout.rdbuf(nowhere);
    std::cerr.rdbuf(nowhere);
    std::string dir = (fs::temp_directory_path() / "qxfuzz.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why dir is a writable string.
    // Without a directory the readers' files would land wherever the process was started, so
    // failure aborts.
    if (!mkdtemp(dir.data())) std::abort();
    // Relative paths from the command line no longer resolve after this; the replay program makes
    // its own path absolute beforehand.
    fs::current_path(dir);
    // The handler cannot capture dir, since atexit takes a plain function, so it removes the
    // directory that is current at exit; nothing may change directory after setup. It steps up to
    // the parent first, and the error_code forms keep it from throwing. The replay children leave
    // through _Exit, which skips this handler, so the parent's directory survives them.
    std::atexit([] {
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        fs::current_path(here.parent_path(), ec);
        fs::remove_all(here, ec);
    });
    file_utils::file_utils_init();
}

void run_one(const entry& e, std::string_view input) {
    // An earlier input may have stopped by exception in the middle of nested calls, so the trace
    // is cleared before the next one starts.
    modtrace("reset");
    try {
        e.run(input);
    } catch (const qx::fatal&) {
        // the designed clean stop
    } catch (const px::stop_error&) {
        // pxlib's stop of one perception call, which the host survives
    }
    // A stop skips the reader's own release calls, so any unit still open in the pool range is
    // closed here; otherwise units would run out over many inputs. Other exceptions leave run_one
    // before this point.
    for (std::int64_t u = file_utils::first_pool_unit; u <= file_utils::last_unit; ++u)
        if (fio::inquire_unit(u).opened) fio::close(u);
    // Comes after the closing loop, so the next input starts from the same initial state that
    // setup gave the first.
    file_utils::file_utils_init();
}

} // namespace qxfuzz
