#include "entries.hpp"

#include "cifconv/cif_reader.hpp"
#include "pxlib/px_perception.hpp"
#include "pxlib/readers.hpp"
#include "pxlib/text.hpp"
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

void put(const char* name, std::string_view text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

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
    gtiopt("$scfiterlimit", value, "control", 7, unit, istat);
    std::string found;
    std::int64_t ifile = 0, iback = 0;
    namfil(unit, "control", found, "$basis", 6, "file=", 5, 1, ifile, 0, iback);
    file_utils::releaseunit(unit);
    unit = file_utils::open_seq("control", {.form = "formatted", .status = "old"});
    std::int64_t ipos = 0, count = 0;
    getstr(unit, 1, ipos, line, "$coord");
    getgrp(unit, 1, 2, count, line, "$scf");
    line.clear();
    getstr(unit, -1, ipos, line, "file=");
    file_utils::releaseunit(unit);
}

// The word readers on one line.
void words(std::string_view input) {
    const auto [first, rest] = split_first(input);
    std::string text(first), cval;
    std::int64_t nlen = 0, ival = 0;
    double rval = 0;
    rdebbs(text, 0, 1, 0, 0, nlen, ival, rval, cval);
    rdebbs(text, 0, 0, 1, 0, nlen, ival, rval, cval);
    rdebbs(text, 0, 0, 0, -8, nlen, ival, rval, cval);
    text.assign(first);
    rdintg(text, ival, 1, nlen);
    rdreal(text, rval, 1, nlen);
    rdchar(text, cval, 1, nlen);
    const std::string key(rest.substr(0, rest.find('\n')));
    inpropt(first, key.empty() ? "x" : key, rval);
    inpiopt(first, key.empty() ? "x" : key, ival);
    std::string s(first);
    iblank(s);
    std::int64_t b = 0, e = 0;
    for (std::int64_t start = 0; start < static_cast<std::int64_t>(first.size()); start = e) {
        nextwd(first, start, b, e);
        if (b == 0 || e <= start) break;
    }
    if (!key.empty()) {
        isword(first, static_cast<std::int64_t>(key.size()), key);
        std::string l(first);
        std::int64_t ierr = 0;
        rembl(l, key, static_cast<std::int64_t>(key.size()), ierr);
    }
    std::string c(first);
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
    if (key.size() > key_width) key.resize(key_width);
    const std::string_view line = first;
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
        structure s;
        std::int64_t nquest = 0, error = 0;
        rdxyz("control", s, nquest, error, true, true, std::cout);
    }
    structure s;
    mpiparam p;
    rdstructure("control", p, input.find("$periodic") != std::string_view::npos, s, std::cout);
}

void basis_block(std::string_view input) {
    put("block", input);
    static const std::vector<std::int64_t> ftable = [] {
        std::vector<std::int64_t> t(23);
        for (std::int64_t l = 1; l <= 22; ++l)
            t[std::size_t(l)] = 2 * l - 1;
        return t;
    }();
    for (const bool count_only : {true, false}) {
        basis b;
        basis_set::allocate_basisset(1, 2, 1, 2, 1, 3, b);
        std::int64_t unit = file_utils::open_seq("block", {.form = "formatted", .status = "old"});
        std::string line;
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
    put("control", "$title\nwater\n$symmetry c2v\n$scfmo    file=mos\n$end\n");
    put("mos.bin", input);
    read_mos(true);
}

// ---------------------------------------------------------------------------------------------------
// Edit descriptors: the first line is the format; the second names the list items by letter (i integer,
// j 32-bit integer, r real, l logical, a text); the rest are records to read.

std::vector<char> kinds_of(std::string_view letters) {
    std::vector<char> k;
    for (char c : letters.substr(0, 64))
        if (c == 'i' || c == 'j' || c == 'r' || c == 'l' || c == 'a') k.push_back(c);
    return k;
}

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
                refs.emplace_back(i[n]);
                break;
            case 'j':
                refs.emplace_back(j[n]);
                break;
            case 'r':
                refs.emplace_back(r[n]);
                break;
            case 'l':
                refs.emplace_back(l[n]);
                break;
            default:
                if (n % 2) a[n].assign(6, ' '); // a declared length, and the take-it-all form
                refs.emplace_back(a[n]);
                break;
            }
        }
    }
};

void edit_descriptors(std::string_view input) {
    const auto [text, rest] = split_first(input);
    const fortran_format f(text);
    const auto [letters, records] = split_first(rest);
    const std::vector<char> kinds = kinds_of(letters);
    static const double reals[] = {
        0.0,    -0.0,      1.0,        -1.5,      0.1,     99999.5, 1e-300,   1.7976931348623157e308,
        5e-324, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0, 123.456, -86.78,  999950.0, 0.4};
    std::vector<fitem> items;
    for (std::size_t n = 0; n < kinds.size(); ++n) {
        switch (kinds[n]) {
        case 'i':
        case 'j':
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
    std::vector<std::string_view> views(recs.begin(), recs.end());
    targets t(kinds);
    f.read(views, t.refs);
}

void list_directed(std::string_view input) {
    const auto [letters, records] = split_first(input);
    const std::vector<char> kinds = kinds_of(letters);
    const std::vector<std::string> recs = lines_of(records);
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
    const std::string name = "smi:" + std::string(input.substr(0, input.find('\n')));
    px::read_smiles(px::pad_to(name, std::max<std::size_t>(300, name.size())), *m, nullptr, *marks,
                    px::iout_scratch);
}

void sd(std::string_view input) {
    px::reset_call_records(99);
    px::open_scratch_channel();
    auto m = std::make_unique<px::molecule>();
    std::istringstream in{std::string(input)};
    px::readsdf(px::pad_to("input.sdf", 300), *m, in, px::iout_scratch);
}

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
};

// Console output of the readers goes nowhere; the descriptors 1 and 2 stay for the fuzzer's reports.
class null_buffer : public std::streambuf {
  protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

} // namespace

std::span<const entry> entries() {
    return all;
}

const entry* find_entry(std::string_view name) {
    for (const entry& e : all)
        if (name == e.name) return &e;
    return nullptr;
}

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    // Never destroyed: the standard streams are flushed at exit, after function-local statics are gone.
    static null_buffer* const nowhere = new null_buffer;
    std::cout.rdbuf(nowhere);
    std::cerr.rdbuf(nowhere);
    std::string dir = (fs::temp_directory_path() / "qxfuzz.XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    fs::current_path(dir);
    std::atexit([] {
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        fs::current_path(here.parent_path(), ec);
        fs::remove_all(here, ec);
    });
    file_utils::file_utils_init();
}

void run_one(const entry& e, std::string_view input) {
    modtrace("reset");
    try {
        e.run(input);
    } catch (const qx::fatal&) {
        // the designed clean stop
    }
    for (std::int64_t u = file_utils::first_pool_unit; u <= file_utils::last_unit; ++u)
        if (fio::inquire_unit(u).opened) fio::close(u);
    file_utils::file_utils_init();
}

} // namespace qxfuzz
