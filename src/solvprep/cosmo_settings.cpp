#include "solvprep/cosmo_settings.hpp"

#include "cosmolib/cosmo_quantities.hpp"
#include "solvprep/terminal.hpp"
#include "utilib/constants.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <cmath>
#include <functional>
#include <string_view>
#include <type_traits>

namespace qx::solvprep {

namespace {

using i64 = std::int64_t;

bool begins(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// The first word of text as a real / integer into v: true when it was read; v keeps its value otherwise.
// A number outside d stops the run with where in the message: an old group's value is one the COSMO
// set-up would refuse, and the new group would carry it there.
bool real_of(std::string text, double& v, const number_domain& d, std::string_view field, std::string_view where) {
    double read = 0.0;
    const i64 nlen = next_real_in(text, read, d, field, where);
    if (nlen > 0) v = read;
    return nlen > 0;
}
bool integer_of(std::string text, i64& v, const number_domain& d, std::string_view field, std::string_view where) {
    i64 nlen = 0, read = 0;
    rdintg(text, read, 1, nlen, d, field, where);
    if (nlen > 0) v = read;
    return nlen > 0;
}

// The COSMO set-up refuses a negative solvent radius too.
number_domain rsolv_domain() {
    return cosmo::rsolv.accepted().narrowed_to_at_least(0.0);
}
// Besides 1 and more, epsilon takes -1, the conductor's mark.
number_domain epsilon_or_mark() {
    return number_domain::finite().narrowed_to_at_least(cosmo::conductor_epsilon);
}

// A size of the basis grid that the sphere grids cannot have: the grid builder's words, as the COSMO
// set-up would print them.
std::string grid_refusal(i64 n) {
    return cosmo::admissible_grid_size(n) ? std::string() : "value of nppa not allowed: it must be 10*3**k*4**l+2";
}

// A $cosmo line: the value in the group's own field where that field holds it, otherwise in the
// quantity's wide field, which the COSMO set-up reads as well (it reads every value list-directed).
template <class T>
std::string written_in(std::string_view key, std::string_view own, const quantity& q, T v) {
    const field_range r = written_range(own);
    const double x = double(v);
    const bool fits = r.holds.holds(x) && (x == 0.0 || std::abs(x) >= r.smallest_nonzero);
    return fstr("('  " + std::string(key) + "='," + std::string(fits ? own : q.descriptor) + ")", v);
}

// The cosmorel state as the proposal shows it: the text after "cosmorel state=".
std::string_view cosmorel_state(std::string_view line) {
    constexpr std::string_view key = "cosmorel state=";
    const auto p = line.find(key);
    return trim_right(p == std::string_view::npos ? line : line.substr(p + key.size()));
}

// What take() made of an answer: taken, not read (the item's failure line follows), or read and refused
// after a line that says why (the failure line would say it could not be read, and it was).
enum answer_verdict { unread = 0, taken = 1, refused = 2 };

// One menu item: the proposal, then answers until one is taken; the item is asked again after an answer
// that is not taken.
void ask(const std::function<std::string()>& proposal, std::string_view failure,
         const std::function<int(std::string&)>& take) {
    for (;;) {
        say("");
        say_raw(proposal());
        std::string answer = answer_line();
        if (answer[0] == ' ') return;
        const int verdict = take(answer);
        if (verdict == taken) return;
        if (verdict == unread) say_free(failure);
    }
}

} // namespace

void readcosmo(i64 unit, cosmo_settings& s) {
    std::string line(80, ' ');
    i64 ipos = 0;
    getstr(unit, 1, ipos, line, "$cosmo");
    while (ipos >= 0 && line.find("$cosmo_") != std::string::npos)
        getstr(unit, 0, ipos, line, "$cosmo");
    for (;;) {
        if (fio::read_line(unit, line, 80) != 0) {
            say_free("readcosmo : Incomplete control file");
            file_utils::releaseunit(unit);
            quit("error in cosmo part");
        }
        wisch(line);
        if (line[0] == ' ' || line[0] == '#') continue;
        if (line[0] == '$') return;
        const auto eq = line.find('=');
        const std::string value = pad_to(eq == std::string::npos ? line : line.substr(eq + 1), 80);
        const std::string where = number_place("$cosmo", "control", trim_right(line));
        const std::string key = line.substr(0, line.find_first_of(" =\t"));
        auto real = [&](double& v, cosmo_flag f, const number_domain& d) {
            if (real_of(value, v, d, key, where)) s.set[f] = true;
        };
        auto integer = [&](i64& v, cosmo_flag f, const number_domain& d) {
            if (integer_of(value, v, d, key, where)) s.set[f] = true;
        };
        if (begins(line, "epsilon")) {
            double e = 0.0;
            if (real_of(value, e, epsilon_or_mark(), key, where)) {
                if (e != cosmo::conductor_epsilon) cosmo::epsilon.checked(e, "", where);
                s.epsilon = e;
                s.set[f_epsilon] = true;
            }
        } else if (begins(line, "nppa")) {
            integer(s.nppa, f_nppa, cosmo::nppa.accepted());
            if (s.set[f_nppa] && !grid_refusal(s.nppa).empty()) quit(where + ": " + grid_refusal(s.nppa));
        } else if (begins(line, "nspa")) {
            integer(s.nspa, f_nspa, cosmo::nspa.accepted());
        } else if (begins(line, "disex")) {
            real(s.disex, f_disex, cosmo::disex.accepted());
        } else if (begins(line, "rsolv")) {
            double a = 0.0;
            if (real_of(value, a, rsolv_domain(), key, where)) {
                s.rsolv = a / bohr_angstrom;
                s.set[f_rsolv] = true;
            }
        } else if (begins(line, "routf")) {
            real(s.routf, f_routf, cosmo::routf.accepted());
        } else if (begins(line, "cavity")) {
            if (line.find("open") != std::string::npos) {
                s.cavity = "open  ";
                s.set[f_cavity] = true;
            } else if (line.find("closed") != std::string::npos) {
                s.cavity = "closed";
                s.set[f_cavity] = true;
            }
        } else if (begins(line, "amat")) {
            if (const auto f = line.find("file="); f != std::string::npos) {
                std::string rest = pad_to(line.substr(f + 5), 80), name(80, ' ');
                i64 nlen = 0;
                rdchar(rest, name, 80, nlen);
                if (nlen > 0) {
                    s.amat = name;
                    s.set[f_amat] = true;
                }
            }
        } else if (begins(line, "phsran")) {
            real(s.phsran, f_phsran, cosmo::phsran.accepted());
        } else if (begins(line, "ampran")) {
            real(s.ampran, f_ampran, cosmo::ampran.accepted());
        } else if (begins(line, "refind")) {
            real(s.refind, f_refind, cosmo::refind.accepted());
        } else if (begins(line, "use_old_amat")) {
            s.set[f_use_old_amat] = true;
        } else if (begins(line, "allocate_nps")) {
            double v = 0.0;
            // A count beyond the 64-bit range has no integer to truncate to: read as unreadable.
            if (real_of(value, v, number_domain::finite(), key, where) && std::abs(v) < 9.2e18) {
                s.allocate_nps = i64(v);
                s.set[f_allocate_nps] = true;
            }
        } else if (begins(line, "nofast")) {
            s.lr_switch = "nofast";
            s.set[f_nofast] = true;
        } else if (begins(line, "cosmorel")) {
            s.cosmorel = line;
            s.set[f_cosmorel] = true;
        }
    }
}

void setcosmo(const cosmo_defaults& d, bool hydrogen, cosmo_settings& s) {
    const std::string stars(52, '*');
    say_free(stars);
    say_free("***             Set COSMO parameters             ***");
    say_free(stars);
    say("");
    say_free("enter          : take the proposal");
    say_free("d              : use default");
    say_free("new value      : enter own value");

    constexpr std::string_view repeat = "could not read input - please repeat!";
    auto& set = s.set;

    // A real without a default value: "d" only clears the flag.
    auto optional_real = [&](std::string_view name, double& v, cosmo_flag f, std::string_view unset,
                             const number_domain& d, auto&& also) {
        ask(
            [&] {
                return set[f] ? fstr("(1x,a,F9.3,a)", name, v, " (default = " + std::string(unset) + ")")
                              : fstr("(1x,a,F9.3,a)", std::string(name) + std::string(unset) + " (default)");
            },
            repeat,
            [&](std::string& a) -> int {
                if (a[0] == 'd') return !(set[f] = false);
                const std::string word = first_word(a);
                const std::string_view field = name.substr(0, name.find(' '));
                double x = 0.0;
                if (!answer_real(word, a, x, field)) return nonfinite_number(word) ? refused : unread;
                if (!also(x) && !answer_in(x, word, a, d, field)) return refused;
                v = x;
                return set[f] = true;
            });
    };
    // Besides 1 and more, epsilon takes -1 (the conductor's mark, as in the group) and a value so large
    // that the screening factor is 1 (written as infinity).
    optional_real("epsilon = ", s.epsilon, f_epsilon, "infinity", cosmo::epsilon.accepted(),
                  [](double x) { return x == -1.0 || (std::isfinite(x) && (x - 1.0) / (x + 0.5) == 1.0); });
    optional_real("refind = ", s.refind, f_refind, "none", cosmo::refind.accepted(), [](double) { return false; });

    ask(
        [&] {
            return fstr("(1x,a)", set[f_nofast] ? "LR terms off (default = on, corvine)"
                                                : "LR terms on (default, type on/off, corvine)");
        },
        repeat,
        [&](std::string& a) {
            if (a[0] == 'd' || begins(a, "on")) return !(set[f_nofast] = false);
            if (!begins(a, "off")) return false;
            s.lr_switch = "nofast";
            return set[f_nofast] = true;
        });

    ask(
        [&] {
            return set[f_cosmorel]
                       ? fstr("(2x,a)",
                              "COSMO RF equil. to state=" + std::string(cosmorel_state(s.cosmorel)) +
                                  " (default = (x) or not set, corvine)")
                       : fstr("(2x,a)", "COSMO RF equil. is not set (default, type (<irrep>{mult.} "
                                        "state) e.g. (b2g{1} 4), corvine)");
        },
        {},
        [&](std::string& a) {
            if (a[0] == 'd') {
                s.cosmorel = "cosmorel state=(x)";
                return !(set[f_cosmorel] = false);
            }
            s.cosmorel = "cosmorel state=" + std::string(trim_right(a));
            return set[f_cosmorel] = true;
        });

    // A number with a default that "d" restores: integers in I5, reals in F5.2.
    auto default_item = [&](std::string_view name, auto& v, auto def, cosmo_flag f, std::string_view failure,
                            const number_domain& d) {
        constexpr bool integer = std::is_same_v<std::remove_cvref_t<decltype(v)>, i64>;
        const std::string_view format = integer ? "(1x,2(a,I5),a)" : "(1x,2(a,F5.2),a)";
        ask(
            [&] {
                return set[f] ? fstr(format, name, v, " (default = ", def, ")")
                              : fstr(format, name, v, " (default)");
            },
            failure,
            [&](std::string& a) -> int {
                if (a[0] == 'd') {
                    v = def;
                    return !(set[f] = false);
                }
                const std::string word = first_word(a);
                const std::string_view field = name.substr(0, name.find(' '));
                std::remove_cvref_t<decltype(v)> x{};
                if constexpr (integer) {
                    if (!answer_integer(word, a, x, field)) return unread;
                } else {
                    if (!answer_real(word, a, x, field)) return nonfinite_number(word) ? refused : unread;
                }
                if (!answer_in(double(x), word, a, d, field)) return refused;
                if constexpr (integer) {
                    if (f == f_nppa && !grid_refusal(x).empty()) {
                        say_free(dialogue_place(a) + ": nppa \"" + word + "\" " + grid_refusal(x));
                        return refused;
                    }
                }
                v = x;
                return set[f] = true;
            });
    };
    default_item("nppa = ", s.nppa, d.nppa, f_nppa, "could not read input - repeat!", cosmo::nppa.accepted());
    default_item("nspa = ", s.nspa, d.nspa, f_nspa, repeat, cosmo::nspa.accepted());
    default_item("disex = ", s.disex, d.disex, f_disex, repeat, cosmo::disex.accepted());

    // Enter and "d" both mean 1.30 A, also over a radius taken from an old group, and both set the
    // flag: the new group always carries the solvent radius.
    for (;;) {
        say("");
        if (set[f_rsolv])
            say_raw(fstr("(1x,2(a,F5.2),a)", "rsolv = ", s.rsolv * bohr_angstrom_1986,
                         " (default = min(rad(h)))"));
        else if (hydrogen)
            say_raw(fstr("(1x,2(a,F5.2),a)", "rsolv = min(rad(h)) (default)"));
        else
            say_raw(fstr("(1x,2(a,F5.2),a)", "rsolv = ", 1.3, " [A] (default)"));
        std::string a = answer_line();
        if (a[0] == ' ' || a[0] == 'd') {
            s.rsolv = 1.3 / bohr_angstrom_1986;
            set[f_rsolv] = true;
            break;
        }
        double r = 0.0;
        const std::string word = first_word(a);
        const bool read = answer_real(word, a, r, "rsolv");
        if (read && answer_in(r, word, a, rsolv_domain(), "rsolv")) {
            s.rsolv = r / bohr_angstrom_1986;
            set[f_rsolv] = true;
            break;
        }
        if (!read && !nonfinite_number(word)) say_free(repeat); // a refusal has said why
    }

    default_item("routf = ", s.routf, d.routf, f_routf, repeat, cosmo::routf.accepted());

    ask(
        [&] {
            return set[f_cavity] ? fstr("(1x,5a)", "cavity = ", s.cavity, " (default = ", d.cavity, ")")
                                 : fstr("(1x,5a)", "cavity = ", s.cavity, " (default)");
        },
        repeat,
        [&](std::string& a) {
            if (a[0] == 'd') {
                s.cavity = d.cavity;
                return !(set[f_cavity] = false);
            }
            if (a.find("open") != std::string::npos)
                s.cavity = "open  ";
            else if (a.find("closed") != std::string::npos)
                s.cavity = "closed";
            else
                return false;
            return set[f_cavity] = true;
        });

    ask(
        [&] {
            const std::string name(trim_right(s.amat));
            return set[f_amat] ? fstr("(1x,5a)", "amat = ", name, " (default = ", d.amat, ")")
                               : fstr("(1x,5a)", "amat = ", name, " (default)");
        },
        {},
        [&](std::string& a) {
            if (a[0] == 'd') {
                s.amat = d.amat;
                return !(set[f_amat] = false);
            }
            s.amat = a;
            return set[f_amat] = true;
        });
}

std::string writcosmo(double screening, const cosmo_settings& s) {
    const auto& set = s.set;
    std::string g = "$cosmo\n";
    if (set[f_epsilon])
        g += screening == 1.0 ? std::string("  epsilon=infinity\n") : written_in("epsilon", "F9.3", cosmo::epsilon, s.epsilon);
    if (set[f_nppa]) g += written_in("nppa", "I5", cosmo::nppa, s.nppa);
    if (set[f_nspa]) g += fstr("('  nspa=',I5)", s.nspa);
    if (set[f_disex]) g += written_in("disex", "G12.6", cosmo::disex, s.disex);
    if (set[f_rsolv]) g += written_in("rsolv", "F5.2", cosmo::rsolv, s.rsolv * bohr_angstrom_1986);
    if (set[f_routf]) g += written_in("routf", "F5.2", cosmo::routf, s.routf);
    if (set[f_cavity]) g += fstr("('  cavity ',A6)", s.cavity);
    if (set[f_amat]) {
        const std::string_view a = s.amat;
        g += fstr("('  amat file=',a)", a.substr(0, std::min(a.find(' '), a.size())));
    }
    if (set[f_phsran]) g += fstr("('  phsran=',G9.2)", s.phsran);
    if (set[f_ampran]) g += fstr("('  ampran=',G9.2)", s.ampran);
    if (set[f_refind]) g += written_in("refind", "F9.4", cosmo::refind, s.refind);
    if (set[f_allocate_nps]) g += written_in("allocate_nps", "I5", cosmo::allocate_nps, s.allocate_nps);
    if (set[f_nofast]) g += fstr("(2x,a)", s.lr_switch);
    if (set[f_cosmorel]) g += fstr("(2x,a)", trim_right(s.cosmorel));
    return g;
}

} // namespace qx::solvprep
