#include "ufflib/uff_input.hpp"

#include "ufflib/free_line.hpp"
#include "ufflib/text_lines.hpp"
#include "ufflib/uff_stop.hpp"
#include "ufflib/whole_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/text.hpp"

#include <fstream>

namespace qx::uff {

namespace {

std::vector<std::string> lines_of(const std::string& file, bool& exists) {
    return read_text_lines(file, exists, 80);
}

bool has(const std::string& line, const char* key) {
    return line.find(key) != std::string::npos;
}

// A control-file line is a record of 80 characters, blank-filled: a group name followed by a blank is
// also found where it ends the line, indented or not.
bool has_in_record(const std::string& line, const char* key) {
    return pad_to(line, 80).find(key) != std::string::npos;
}

// Adds text before the $end line of the control file through the group rewrite, so that the file is
// replaced whole and nothing after $end is lost. key names the group being added (absent).
void add_before_end(const std::string& control, const std::string& key, const std::string& text) {
    std::int64_t in = file_utils::getunit(control);
    std::int64_t tmp = file_utils::getunit("tmp.uffrdinput");
    std::int64_t count = 1;
    plisch(in, tmp, 0, count, control, key);
    fio::write_text(tmp, text);
    plumm(in, tmp);
    file_utils::releaseunit(in, "keep");
    file_utils::releaseunit(tmp, "delete");
}

// What each $uff value may be. The convergence thresholds and the step limit are positive (a zero or
// negative one never converges or steps backwards), the bond factor scales the covalent radii and is
// positive, the step-kind thresholds compare with the gradient norm and may be 0 (always the one
// kind); the rest is any finite number. The cycle and line-search counts keep their meaning below 1
// (no cycle, no line search), but each point of the line search is an energy evaluation in every cycle,
// so that count has a ceiling well within a minute's work; modus is multiplied by the topology code (at
// most 3), so it must stay where that product is still an integer.
struct uff_domains {
    number_domain finite = number_domain::finite();
    number_domain positive = number_domain::positive();
    number_domain non_negative = number_domain::non_negative();
    number_domain whole = number_domain::integer();
    number_domain modus = number_domain::integer().narrowed_to_at_least(-3.0e18).at_most(3.0e18);
    number_domain mxls = number_domain::integer().at_most(10000.0);
};

[[noreturn]] void invalid_control() {
    stop_run(free_line("<UFF<-rdinput> control-file is invalid !"));
}

} // namespace

term_switches term_switches_of(std::int64_t iterm) {
    const std::int64_t v = iterm % 1000000;
    auto digit = [&](std::int64_t place) { return (v / place) % 10 == 1; };
    term_switches t;
    t.bond = digit(100000);
    t.angle = digit(10000);
    t.torsion = digit(1000);
    t.inversion = digit(100);
    t.vdw = digit(10);
    t.el = v % 2 != 0;
    return t;
}

std::string uff_group_text(const uff_settings& s) {
    std::string out = fstr("(a)", "$uff");
    out += fstr("(5x,i5,t12,6x,i3,t22,7x,i3,t32,a)", s.maxcycle, s.modus, s.nqeq, " ! maxcycle,modus,nqeq");
    out += fstr("(4x,i6,t32,a)", s.iterm, " ! iterm");
    out += fstr("(1x,d9.2,t12,d9.2,t32,a)", s.econv, s.gconv, " ! econv,gconv");
    out += fstr("(5x,f5.2,t12,f5.2,t32,a)", s.qtot, s.dfac, " ! qtot,dfac");
    out += fstr("(1x,d9.2,t12,d9.2,t22,5x,f5.2,t32,a)", s.epssteep, s.epssearch, s.dqmax,
                " ! epssteep,epssearch,dqmax");
    out += fstr("(7x,i3,t12,4x,f5.2,t22,5x,f5.2,t32,a)", s.mxls, s.dhls, s.ahls, " ! mxls,dhls,ahls");
    out += fstr("(4x,f6.2,t12,3x,f6.2,t22,4x,f6.2,t32,a)", s.alpha, s.beta, s.gamma, " ! alpha,beta,gamma");
    out += fstr("(9x,l1,t12,8x,l1,t22,9x,l1,t32,a)", s.transform, s.lnumhess, s.lmd,
                " ! transform,lnumhess,lmd");
    return out;
}

std::string getfile(const std::string& line) {
    const auto p = line.find("file=");
    const std::string rest =
        p == std::string::npos ? (line.size() > 4 ? line.substr(4) : std::string()) : line.substr(p + 5);
    std::string name(trim_right(rest));
    const auto b = name.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : name.substr(b);
}

uff_input uffrdinput(const std::string& control, std::int64_t natoms) {
    uff_input r;
    bool exists = false;
    std::vector<std::string> lines = lines_of(control, exists);
    bool found_uff = false, symmetry_seen = false;
    if (exists) {
        bool ended = false;
        for (std::size_t i = 0; i < lines.size() && !ended; ++i) {
            const std::string& l = lines[i];
            if (has_in_record(l, "$uff ")) {
                // Eight lines, each one list-directed read of its row of the table.
                uff_settings& s = r.s;
                const uff_domains d;
                const std::string in = "$uff in " + control;
                auto row = [&](std::size_t k, auto&&... v) {
                    if (i + k >= lines.size() || lread(lines[i + k], v...) != iostat_ok)
                        stop_run(fstr("(a)", "<UFF<-rdinput> cannot read line " + std::to_string(k) +
                                                 " of $uff in " + control),
                                 "ERROR: invalid $uff group");
                };
                row(1, fref(s.maxcycle, d.whole, "maxcycle", in), fref(s.modus, d.modus, "modus", in),
                    fref(s.nqeq, d.whole, "nqeq", in));
                row(2, fref(s.iterm, d.whole, "iterm", in));
                row(3, fref(s.econv, d.positive, "econv", in), fref(s.gconv, d.positive, "gconv", in));
                row(4, fref(s.qtot, d.finite, "qtot", in), fref(s.dfac, d.positive, "dfac", in));
                row(5, fref(s.epssteep, d.non_negative, "epssteep", in),
                    fref(s.epssearch, d.non_negative, "epssearch", in), fref(s.dqmax, d.positive, "dqmax", in));
                row(6, fref(s.mxls, d.mxls, "mxls", in), fref(s.dhls, d.finite, "dhls", in),
                    fref(s.ahls, d.finite, "ahls", in));
                row(7, fref(s.alpha, d.finite, "alpha", in), fref(s.beta, d.finite, "beta", in),
                    fref(s.gamma, d.finite, "gamma", in));
                row(8, s.transform, s.lnumhess, s.lmd);
                found_uff = true;
                i += 8;
            } else if (has_in_record(l, "$coord ")) {
                r.coordseen = true;
            } else if (has(l, "$symmetry")) {
                std::string sym = l.substr(l.find("$symmetry") + 9);
                const auto b = sym.find_first_not_of(' ');
                r.symmetry = pad_to(b == std::string::npos ? std::string() : sym.substr(b), 4);
                symmetry_seen = true;
            } else if (has(l, "$end")) {
                ended = true;
            }
        }
        if (!ended) invalid_control();
    }
    if (!found_uff) {
        r.s = uff_settings{};
        if (natoms >= 90) {
            r.s.epssteep = 1.0e-6;
            r.s.epssearch = 10000.0;
        }
        std::string text;
        if (!symmetry_seen) text += fstr("(a,a)", "$symmetry ", r.symmetry);
        text += uff_group_text(r.s);
        add_before_end(control, "$uff", text);
    }
    r.terms = term_switches_of(r.s.iterm);

    // The file groups: $grad before $uffhessian before $ufftopology on one line.
    lines = lines_of(control, exists);
    bool grad = false, hess = false, topo = false;
    auto name_of = [&](const std::string& l) {
        std::string n = getfile(l);
        if (n.size() > 20)
            stop_run(fstr("(a)", "<UFF<-rdinput> file name longer than 20 characters: " + n),
                     "ERROR: invalid file name in control");
        return n;
    };
    for (const std::string& l : lines) {
        if (has(l, "$end")) break;
        if (has(l, "$grad")) {
            r.gradfile = name_of(l);
            grad = true;
        } else if (has(l, "$uffhessian")) {
            r.hessfile = name_of(l);
            hess = true;
        } else if (has(l, "$ufftopology")) {
            r.topofile = name_of(l);
            topo = true;
        }
    }
    std::string text;
    if (!grad) text += fstr("(a,a)", "$grad file=", r.gradfile);
    if (!hess) text += fstr("(a,a)", "$uffhessian file=", r.hessfile);
    if (!topo) text += fstr("(a,a)", "$ufftopology file=", r.topofile);
    // With all three present the file stays as it is (the same lines and the same $end).
    if (!text.empty())
        add_before_end(control, !grad ? "$grad" : !hess ? "$uffhessian" : "$ufftopology", text);
    return r;
}

void creatcon(const std::string& control, const std::string& coord, const std::string& hessfile,
              bool coordseen) {
    bool exists = false;
    for (const std::string& l : lines_of(control, exists))
        if (has(l, "$hessian")) return;
    std::string text;
    if (!coordseen) text += fstr("(a,a)", "$coord file=", std::string(trim_right(coord)));
    text += fstr("(a,/,a)", "$forceinit on ", "  carthess");
    text += fstr("(a,a)", "$hessian file=", std::string(trim_right(hessfile)));
    add_before_end(control, "$hessian", text);
}

std::int64_t rdcy(const std::string& file, std::int64_t natoms) {
    // A last record that a killed run left incomplete is not counted: the next cycle replaces it.
    const history_tail t = read_history_tail(file, head_kind::cycle_line, 2 * natoms, "<UFF<-rdcy>");
    if (!t.exists) return 0;
    std::int64_t n = 0;
    for_each_line(
        file, 80, [&](const std::string& l) { n += has(l, "cycle") ? 1 : 0; },
        t.partial ? t.append_at : t.size);
    return n;
}

} // namespace qx::uff
