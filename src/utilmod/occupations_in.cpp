/*
 * Reads the occupation input and classifies orbitals by shell. occnum opens the control file,
 * settles the number of shell sets (through alpbet when neither UHF nor nuclei are asked for) and
 * lets numocc fill one column of occ per set and derive the totals. Each column holds nmo values,
 * irrep after irrep, and the loops here walk through them in that order. nopdef and nopset work on
 * an array already filled and do not touch the file. Many input errors are reported through ierr,
 * which the caller has to test, while more shell sets than columns stop the run.
 */
#include "utilmod/occupations_in.hpp"

#include <cmath>
#include <iostream>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/deforb.hpp"

namespace qx {

// Without a $roothaan group this returns with all results untouched, so the caller has to preset
// nsets; occnum sets it to 1 beforehand. With the group, the count comes from the rest of its line
// and the coefficients from the next line that is neither blank nor a comment.
void alpbet(std::int64_t unit, std::int64_t& nsets, double& oma, double& omb, std::int64_t& ierr,
            std::ostream& out) {
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, "$roothaan");
    if (ipos < 1) return;
    // ipos counts from 1, and 9 is the length of "$roothaan", so rest begins directly behind the
    // group name.
    std::string rest = line.substr(std::size_t(ipos - 1) + 9);
    const std::string file = fio::inquire_unit(unit).name;
    // The count of open-shell sets: a word that is no integer (nan and inf among them) leaves the one
    // set of the simple case, with the word reader's warning; a count below 0 leaves no set at all.
    std::int64_t m = 0, nl = 0;
    rdintg(rest, m, 1, nl, number_domain::count(0), "sets", number_place("$roothaan", file, line));
    if (nl >= 1) {
        // The closed shell is one set more than the open ones: a count of 2 gives nsets = 3. A
        // count of 0 leaves nsets = 1 and needs no coefficients, so the lines after it are not
        // read.
        nsets = m + 1;
        if (m == 0) return;
    } else {
        nsets = 2;
    }
    std::string p;
    for (;;) {
        if (fio::read_line(unit, p, 1024) != 0) return;
        wisch(p);
        if (len_trim(p) == 0 || p[0] == '#') continue;
        break;
    }
    // Taken before rembl and the blanked slashes change p, so that the place handed to the number
    // readers shows the line as it stood.
    const std::string given(trim_right(p));
    auto missing = [&] { out << lstr("open shell roothaan parameters missing "); };
    std::int64_t err = 0;
    rembl(p, "=", 1, err);
    if (err != 0) return missing();
    // These searches match only when the equals sign directly follows the letter, which is why
    // rembl runs on p first. The two coefficients may come in either order.
    const std::size_t pa = p.find("a="), pb = p.find("b=");
    if (pa == std::string::npos || pb == std::string::npos) {
        missing();
        ierr = 1;
        return;
    }
    std::size_t s1 = p.find('/');
    std::size_t s2 = s1 == std::string::npos ? s1 : p.find('/', s1 + 1);
    // A blank in place of the slash turns "1/2" into two words that can be read one after the
    // other. The replacement keeps the length of p, so pa, pb, s1 and s2 stay valid for the tests
    // and cuts below.
    if (s1 != std::string::npos) p[s1] = ' ';
    if (s2 != std::string::npos) p[s2] = ' ';
    const std::size_t npos = std::string::npos;
    const bool bfrac = (s1 != npos && s1 > pb) || (s2 != npos && s2 > pb);
    // a's value is a fraction only when its slash stands between "a=" and what follows it, so that
    // "a=1 b=1/2" is read as a plain a.
    const std::size_t aend = pb > pa ? pb : npos;
    const bool afrac = s1 != npos && s1 > pa && s1 < aend;
    // Stores one minus the coefficient, not the coefficient: "a=1/2" gives oma = 0.5 and "b=2"
    // gives omb = -1. On a reported error the result keeps its old value and ierr becomes 1. text
    // is a private copy, so reading a does not disturb what is left for b.
    auto read_value = [&](std::string text, bool frac, char name, double& result) {
        auto say = [&](const char* what) {
            out << lstr(std::string(" ") + name + what);
            ierr = 1;
        };
        const std::string where = number_place(std::string(1, name) + " of $roothaan", file, given);
        if (frac) {
            // the integers of a fraction: a word that is no integer (nan and inf among them) is the
            // numerator's or the denominator's error
            // numerator, and a denominator of 0 is said below
            const auto integer = [&](std::int64_t& v, std::int64_t& n, std::string_view field) {
                rdintg(text, v, 1, n, number_domain::integer(), field, where);
            };
            std::int64_t num = 0, den = 0, n1 = 0, n2 = 0;
            // Both calls work on the same text, so the numerator has to be read before the
            // denominator.
            integer(num, n1, "numerator");
            if (n1 < 1) return say(" : enumerator error ");
            integer(den, n2, "denominator");
            if (n2 < 1) return say(" : denominator error ");
            if (den == 0) return say(" : divide by zero ");
            result = 1.0 - checked_real(double(num) / double(den), std::to_string(num) + "/" + std::to_string(den),
                                        roothaan_coupling.domain, "", where);
        } else {
            double v = 0.0;
            if (next_real_in(text, v, roothaan_coupling.domain, "", where) < 1) return say(" has not been specified ");
            result = 1.0 - v;
        }
    };
    // a's text ends where "b=" begins when b follows it; otherwise the number reader would find
    // b's part behind a's value. The 2 skips the letter and the equals sign.
    std::string at = p.substr(pa + 2, pb > pa ? pb - pa - 2 : npos);
    read_value(at, afrac, 'a', oma);
    read_value(p.substr(pb + 2), bfrac, 'b', omb);
}

// The first column with a nonzero entry decides the type, closed before open, so an orbital with
// entries in two columns counts under the earlier one. An orbital with 0 in the closed column and
// 1 in the next gets type 2 and flags its irrep as open. nsets guards the later columns, which are
// read only when it says they exist.
void nopdef(const double* occ, std::int64_t nmo, std::int64_t nsets, const std::vector<std::int64_t>& nmos,
            std::vector<std::int64_t>& open_irrep, std::vector<std::int64_t>& type) {
    open_irrep.assign(nmos.size(), 0);
    type.assign(std::size_t(nmo), 0);
    std::int64_t k = 0;
    for (std::size_t i = 0; i < nmos.size(); ++i) {
        for (std::int64_t j = 0; j < nmos[i]; ++j, ++k) {
            if (std::abs(occ[k]) > 1.0e-12) {
                type[std::size_t(k)] = 1;
            } else if (nsets >= 2 && std::abs(occ[nmo + k]) > 1.0e-12) {
                type[std::size_t(k)] = 2;
                open_irrep[i] = 1;
            } else if (nsets == 3 && std::abs(occ[2 * nmo + k]) > 1.0e-12) {
                type[std::size_t(k)] = 3;
                open_irrep[i] = 1;
            }
        }
    }
}

// Unlike nopdef this takes no nsets and looks at the second column for each orbital that is not
// closed, so occ must hold at least two columns. The numbering runs on across irreps: with nmos =
// 2, 2 and each irrep having one closed and then one open orbital, number becomes -1, 1, -1, 2,
// open_per_irrep 1, 1 and nopen 2.
void nopset(const double* occ, std::int64_t nmo, const std::vector<std::int64_t>& nmos,
            std::vector<std::int64_t>& open_per_irrep, std::vector<std::int64_t>& number,
            std::int64_t& nopen) {
    open_per_irrep.assign(nmos.size(), 0);
    number.assign(std::size_t(nmo), 0);
    nopen = 0;
    std::int64_t k = 0;
    for (std::size_t i = 0; i < nmos.size(); ++i) {
        for (std::int64_t j = 0; j < nmos[i]; ++j, ++k) {
            if (std::abs(occ[k]) > 1.0e-12) {
                number[std::size_t(k)] = -1;
            } else if (std::abs(occ[nmo + k]) > 1.0e-12) {
                number[std::size_t(k)] = ++nopen;
                ++open_per_irrep[i];
            }
        }
    }
}

// Clears occ, r.cnt and r.ierr, reads the groups that belong to the case into their columns, tests
// the values and then derives the totals per irrep. r.nsets must be set before the call, since it
// sizes r.cnt and decides how many open-shell groups are looked for. Messages collect in text and
// mostly go out at the end.
void numocc(std::int64_t unit, bool uhf, bool nuclear, std::int64_t ncol, std::int64_t nmo,
            const std::vector<std::string>& labels, const std::vector<std::int64_t>& deg,
            const std::vector<std::int64_t>& nmos, std::vector<double>& occ, double threshold,
            std::int64_t& iprint, occnum_result& r, std::ostream& out) {
    const std::size_t nirrep = nmos.size();
    const std::int64_t nsets = r.nsets;
    occ.assign(std::size_t(nmo * ncol), 0.0);
    std::vector<std::int64_t> flags(std::size_t(nmo), 0);
    r.cnt.assign(nirrep * std::size_t(std::max<std::int64_t>(nsets, 1)), 0);
    r.ierr = 0;
    std::int64_t missing = 0;
    std::string text;
    // Per orbital, counted for each partner of a degenerate irrep alike (the electron count weighs each
    // occupation with the degeneracy).
    const double most = uhf ? 1.0 : 2.0;

    // Fills column col from the group whose line was just found; defval is the occupation handed
    // to deforb as default, 2 for a closed shell, 1 for a single spin and 0 for open shells. Each
    // '?' on the group line counts towards the print level, which is raised to that count but not
    // lowered.
    auto read_group = [&](const std::string& name, std::string& line, std::int64_t col, double defval) {
        std::int64_t nq = 0;
        remchr(line, '?', ' ', nq);
        if (nq > 0) iprint = std::max(iprint, nq);
        // The collected text goes out first, so that it stands before the messages that this
        // function writes straight to out.
        out << text;
        text.clear();
        std::int64_t status = 0;
        deforb(unit, std::int64_t(nirrep), nmos, labels, flags, defval,
               std::span<double>(occ.data() + col * nmo, std::size_t(nmo)), iprint, status, name);
        if (status == 1) {
            // A line that is no orbital list would otherwise end the group unnoticed.
            std::string bad;
            fio::read_line(unit, bad);
            wisch(bad);
            out << fstr("(/,3a,/,1x,a,/)", " <numocc> : cannot understand the line in data group ", name,
                        " :", trim_right(bad));
            r.ierr = 1;
        }
        // A negative occupation takes charge out of the density, and one above the orbital's capacity
        // (two electrons of opposite spin, one in a group of a single spin) puts in more than the orbital
        // can hold: no state of the SCF has either.
        const double* v = occ.data() + col * nmo;
        // k runs through the whole column while j restarts with each irrep, since the message
        // names the orbital within its irrep. The tolerance applies at the upper end only: with a
        // threshold of 1e-6 a value of 2.0000005 passes for a closed shell, but -0.0000005 is
        // refused. The first bad orbital ends the test.
        for (std::size_t i = 0, k = 0; i < nirrep; ++i)
            for (std::int64_t j = 1; j <= nmos[i]; ++j, ++k)
                if (v[k] < 0.0 || v[k] > most + threshold) {
                    if (v[k] < 0.0)
                        out << fstr("(/,a,f0.6,a,i0,1x,3a,/)", " <numocc> : negative occupation ", v[k],
                                    " of orbital ", j, std::string(trim_right(labels[i])), " in data group ",
                                    name);
                    else
                        out << fstr("(/,a,f0.6,a,i0,1x,4a,i0,a,/)", " <numocc> : occupation ", v[k],
                                    " of orbital ", j, std::string(trim_right(labels[i])), " in data group ",
                                    name, " exceeds ", std::int64_t(most),
                                    ", the most an orbital holds there");
                    r.ierr = 1;
                    return;
                }
    };
    // The group must start at column 1 of the first line that names it.
    auto find = [&](const std::string& name, std::string& line) {
        std::int64_t ipos = 0;
        getstr(unit, 1, ipos, line, name);
        return ipos == 1;
    };
    std::string line(1024, ' ');
    if (!nuclear && !uhf) {
        if (find("$closed shells", line)) {
            read_group("$closed shells", line, 0, 2.0);
        } else {
            // An open-shell case may have no closed shell, so the message appears only when the
            // closed group is the sole set. The miss is counted in both cases for the test after
            // the groups.
            if (nsets == 1) text += lstr(" missing closed shell occupation number declaration");
            missing = 1;
        }
        for (std::int64_t k = 2; k <= nsets; ++k) {
            std::int64_t ipos = 0;
            bool found = false;
            for (bool first = true;; first = false) {
                // Several groups share the name "$open shells", so only the very first search
                // starts at the top of the file; later ones go on from where the last reading
                // stopped. That makes the second open shell take the second group. A hit that does
                // not start in column 1 is passed over and the search goes on.
                getstr(unit, k == 2 && first ? 1 : 0, ipos, line, "$open shells");
                if (ipos < 1) break;
                if (ipos == 1) {
                    found = true;
                    break;
                }
            }
            if (found) {
                read_group("$open shells", line, k - 1, 0.0);
            } else {
                text += fstr("(/,a,i2,a,/)", " data group $open shells no.", k - 1, " is missing");
                ++missing;
            }
        }
    } else if (!nuclear && uhf) {
        // For two spins the alpha occupations go to the first column and the beta occupations to
        // the second, with at most one electron per orbital in each.
        if (find("$alpha shells", line))
            read_group("$alpha shells", line, 0, 1.0);
        else {
            text += lstr(" missing alpha occupation number declaration ");
            ++missing;
        }
        if (find("$beta shells", line))
            read_group("$beta shells", line, 1, 1.0);
        else {
            text += lstr(" missing beta occupation number declaration ");
            ++missing;
        }
    } else if (!uhf) {
        if (find("$nuclear shells", line))
            read_group("$nuclear shells", line, 0, 2.0);
        else {
            text += lstr(" missing nuclear shell occupation number declaration");
            missing = 1;
        }
    } else {
        if (find("$nuc alpha shells", line))
            read_group("$nuc alpha shells", line, 0, 1.0);
        else {
            text += lstr(" missing alpha occupation number declaration ");
            ++missing;
        }
        if (find("$nuc beta shells", line))
            read_group("$nuc beta shells", line, 1, 1.0);
        else {
            text += lstr(" missing beta occupation number declaration ");
            ++missing;
        }
    }
    // Each column has passed its own test by now, so a closed 2 and an open 1 on the same orbital
    // are noticed only here, where the sum 3 exceeds 2. After an earlier error the sum is not
    // tested.
    if (!uhf && nsets > 1 && r.ierr == 0) {
        // The closed shell and the open shells share each spatial orbital.
        const std::int64_t used = std::min(nsets, ncol);
        for (std::size_t i = 0, k = 0; i < nirrep && r.ierr == 0; ++i)
            for (std::int64_t j = 1; j <= nmos[i]; ++j, ++k) {
                double sum = 0.0;
                for (std::int64_t c = 0; c < used; ++c)
                    sum += occ[std::size_t(c * nmo) + k];
                if (sum > most + threshold) {
                    text += fstr("(/,a,i0,1x,2a,f0.6,a,i0,a,/)", " <numocc> : orbital ", j,
                                 std::string(trim_right(labels[i])), " holds ", sum,
                                 " electrons in the closed and open shells together, more than the ",
                                 std::int64_t(most), " an orbital holds");
                    r.ierr = 1;
                    break;
                }
            }
    }
    // With none of the expected groups found, a quiet call returns here, before r.nocc and the
    // totals are set. With a print level above 0 the summary is still built and printed, and
    // r.ierr stays 1.
    if (missing == nsets) {
        r.ierr = 1;
        if (iprint <= 0) {
            out << text;
            return;
        }
    }
    text += fstr("(2(/,3x,a))", " mo occupation :", "irrep   mo's   occupied");
    r.nocc.assign(nirrep, 0);
    r.nbf = r.nocctot = r.maxnocc = 0;
    std::int64_t off = 0;
    const std::int64_t used = std::min(nsets, ncol);
    for (std::size_t i = 0; i < nirrep; ++i) {
        // This keeps the position of the highest occupied orbital, not a count: occupations 2, 0,
        // 2 give nocc = 3, whereas r.cnt below becomes 2.
        for (std::int64_t j = 1; j <= nmos[i]; ++j)
            for (std::int64_t k = 0; k < used; ++k)
                if (std::abs(occ[std::size_t(k * nmo + off + j - 1)]) > threshold) r.nocc[i] = j;
        text += fstr("(4x,a4,i6,3x,i6)", pad_to(i < labels.size() ? labels[i] : "", 4), nmos[i], r.nocc[i]);
        // Totals weigh each irrep with its degeneracy, 1 where deg has no entry: 5 orbitals of a
        // twofold irrep with nocc = 1 add 10 to nbf and 2 to nocctot. maxnocc is taken without
        // that weight.
        const std::int64_t d = i < deg.size() ? deg[i] : 1;
        r.nbf += d * nmos[i];
        r.nocctot += d * r.nocc[i];
        r.maxnocc = std::max(r.maxnocc, r.nocc[i]);
        off += nmos[i];
    }
    text += "\n" + lstr("number of basis functions   : ", r.nbf) +
            lstr("number of occupied orbitals : ", r.nocctot) + "\n";
    off = 0;
    for (std::size_t i = 0; i < nirrep; ++i) {
        // Only columns that occ really has are counted; r.cnt was sized for all nsets, so the
        // entries of further sets stay 0.
        for (std::int64_t k = 0; k < used; ++k)
            for (std::int64_t j = 0; j < nmos[i]; ++j)
                if (occ[std::size_t(k * nmo + off + j)] > threshold) ++r.cnt[std::size_t(k) * nirrep + i];
        off += nmos[i];
    }
    // One row per orbital, with its occupations in all used columns side by side.
    if (iprint > 1) {
        text += lstr(" occupation numbers ");
        off = 0;
        for (std::size_t i = 0; i < nirrep; ++i) {
            std::vector<std::int64_t> c;
            for (std::int64_t k = 0; k < used; ++k)
                c.push_back(r.cnt[std::size_t(k) * nirrep + i]);
            text += lstr(" irrep ", labels[i], " : ", c);
            for (std::int64_t j = 0; j < nmos[i]; ++j) {
                std::vector<double> v;
                for (std::int64_t k = 0; k < used; ++k)
                    v.push_back(occ[std::size_t(k * nmo + off + j)]);
                text += fstr("(10f8.3)", v);
            }
            off += nmos[i];
        }
    }
    out << text;
}

// In a parallel run, processes other than the master return at once with ierr = 0 and nsets = 1
// and leave occ as it was, so they do not get the occupations from here.
void occnum(std::string_view control, const mpiparam& mpinodes, std::int64_t ncol, std::int64_t nmo,
            const std::vector<std::string>& labels, const std::vector<std::int64_t>& deg,
            const std::vector<std::int64_t>& nmos, std::vector<double>& occ, double threshold, bool uhf,
            bool nuclear, std::int64_t& iprint, occnum_result& r, std::ostream& out) {
    r.ierr = 0;
    r.nsets = 1;
    if (mpinodes.parallel && !mpinodes.master) return;
    std::int64_t u = file_utils::open_seq(trim_right(control), {.form = "formatted"});
    // Two spins or a nuclear set fix the number of sets at 2, and $roothaan is not read for them.
    if (nuclear || uhf)
        r.nsets = 2;
    else
        alpbet(u, r.nsets, r.oma, r.omb, r.ierr, out);
    if (r.nsets > ncol) {
        // More shell sets than columns would put open shells outside the occupation array.
        file_utils::releaseunit(u);
        out << fstr("(/,a,i0,a,i0,a,/)", " <occnum> : $roothaan asks for ", r.nsets,
                    " shell sets, but the occupation array holds only ", ncol, " columns");
        quit("error in input of occupation numbers / open-shell information !");
    }
    // numocc starts by setting r.ierr to 0, so an error found by alpbet has to be remembered here
    // and put back afterwards.
    const std::int64_t keep = r.ierr;
    numocc(u, uhf, nuclear, ncol, nmo, labels, deg, nmos, occ, threshold, iprint, r, out);
    if (keep != 0) r.ierr = 1;
    r.iprint = iprint;
    file_utils::releaseunit(u);
}

} // namespace qx
