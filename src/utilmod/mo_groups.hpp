#pragma once
// MO data groups ($scfmo, $uhfmo_alpha, $uhfmo_beta and the groups of the same layout): the reader
// (moinp, rdmo), the writer (moout, wrmo) and the $energy copy step (skperg).
//
// Orbitals are kept per irrep; per MO slot (sum of nsao over the irreps before, plus k) three lists say
// where its coefficients start (iwosu, an offset counted from 0), where its orbital energy goes (iwomo,
// counted from 1) and whether it is wanted / to be written (iwelch). Integers are 64-bit.
#include "utilib/durable_file.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "pdummylib/mpiparam.hpp"

namespace qx {

// What the caller knows of the symmetry: per irrep its label (4 characters) and SAO count.
struct mo_irreps {
    std::vector<std::string> labels;
    std::vector<std::int64_t> nsao;
    std::int64_t nirrep() const { return static_cast<std::int64_t>(nsao.size()); }
    std::int64_t nslots() const;
};

// The per-MO lists of one group.
struct mo_lists {
    std::vector<std::int64_t> iwosu;  // coefficient offset
    std::vector<std::int64_t> iwomo;  // position of the orbital energy (from 1)
    std::vector<std::int64_t> iwelch; // want / write flag
};

// Reader options of one rdmo call: the option words and orbital keywords are the caller's.
struct rdmo_words {
    std::vector<std::string> options; // e.g. "scfconv"
    std::vector<bool> has_value;
    std::vector<std::string> keywords; // e.g. "eigenvalue"
    std::string count_keyword = "nsaos";
};

// Result of rdmo: the option values and positions (position > 0 when found).
struct rdmo_found {
    std::vector<std::int64_t> values;
    std::vector<std::int64_t> positions;
};

// Parses one MO group from file (opened here when iopen == 1, else read on where unit stands).
// eig holds the keyword values (leading dimension nwomo, one column per keyword); coef the coefficients.
// istat: 0 success, 1 error, -1 wanted MOs not found.
void rdmo(std::int64_t unit, std::string_view file, std::string_view group, const mo_irreps& irr,
          mo_lists& lists, std::string& format, const rdmo_words& words, rdmo_found& found,
          std::vector<double>& eig, std::int64_t nwomo, std::vector<double>& coef, std::int64_t iopen,
          std::int64_t ireport, std::int64_t& istat, bool unform, std::ostream& out);

struct moinp_result {
    std::int64_t kind = 0; // unchanged when no option word was found (caller's value kept)
    std::int64_t kindval = 0;
    std::int64_t inone = 0;
    std::int64_t istat = 0;
};

// unit: a free unit for the files (a number below the unit pool takes one from the pool).
// Reads group (name followed by one blank) of the control file into eig (nwomo) and coef (nwosu).
// icompl in: 1 all, 0 occupied only, -1 all with missing virtuals tolerated; out (mode -1): 1 complete,
// 0 some virtual missing. ipack: 0 square, 1 occupied layout, 2 lists given by the caller.
void moinp(std::int64_t unit, std::string_view control, const mpiparam& mpinodes, const mo_irreps& irr,
           std::int64_t nwomo, std::int64_t nwosu, const std::vector<std::int64_t>& nocc, mo_lists& lists,
           std::string& format, std::vector<double>& eig, std::vector<double>& coef, std::int64_t& icompl,
           std::int64_t ipack, bool iconv, moinp_result& res, std::string_view group, bool unform,
           std::ostream& out);

// Writer. kind 1..6 selects the option word ("scfconv", "scfdump", "expanded", "firstorder", "other",
// none); nmos(i) the MOs to write per irrep; lists_given: the caller filled lists.
struct moout_args {
    std::int64_t icntrl = 0; // free unit for control edits; 6: no file edited
    std::string control = "control";
    std::int64_t mounit = 0; // free unit for the temporary file; 6 with icntrl 6: standard output
    std::int64_t nwomo = 0, nwosu = 0;
    std::vector<std::int64_t> nmos;
    std::string format = "(4d20.14)";
    std::int64_t kind = 1, kindval = 0;
    bool lists_given = false;
    std::string group; // name followed by one blank
    bool icomment = false;
    std::string comment;
    // 2: the group goes into its own file. With dump given, that file's new version is left open there
    // (on a scratch file beside it, without its closing "$end") for the caller to complete and commit
    // (commit_scratch_unit); without, it is put in place as it stands.
    std::int64_t idump = 0;
    scratch_unit* dump = nullptr;
    bool unform = false;
    std::string title;
};
void moout(const moout_args& a, const mo_irreps& irr, mo_lists& lists, const std::vector<double>& eig,
           const std::vector<double>& coef, std::ostream& out);

// Writes the group body on unit (formatted text unit, unformatted unit, or 6 = standard output). Returns 1,
// having written nothing, when there are no irreps; 0 otherwise.
std::int64_t wrmo(std::int64_t unit, std::string_view group, const mo_irreps& irr, const mo_lists& lists,
                  std::string_view format, const std::vector<std::string>& options,
                  const std::vector<bool>& has_value, const std::vector<std::int64_t>& values,
                  const std::vector<bool>& selected, const std::vector<std::string>& keywords,
                  const std::vector<double>& eig, std::int64_t nwomo, const std::vector<double>& coef,
                  bool icomment, std::string_view comment, std::string_view title, bool unform,
                  std::ostream& out);

// Copies $energy lines from iunit to iout up to (not including) the first data line with cycle >= icycle;
// see the writer of $energy. nend: 1 while the group has not been left.
void skperg(std::int64_t iunit, std::int64_t iout, std::int64_t icycle, std::int64_t& nend, bool echo,
            std::ostream& out);

} // namespace qx
