/*
 * Checks how keyword lines of a control file become values. The lowest level is one record per
 * keyword, which is initialised with key and default and then offered lines that it accepts,
 * ignores, warns about or stops on. Above it a table registers the records inside qx::vcontrol,
 * and qx::rdvcontrol feeds that structure line by line from a file up to "$end". init_vcontrol has
 * to run before lines are read, since it supplies the keys and defaults. Across the levels, found
 * tells that the key matched, and isread that a value was taken.
 */
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/keyword.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/virtualcontrol.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <variant>

namespace {

namespace tk = qx::type_keyword;
namespace vc = qx::virtualcontrol;

// The keyword table, entry by entry: number, keyword, kind, default.
const char* const expected_table = R"TBL(
| 1 | "$ac integration points" | integer | 7 |
| 2 | "$amatrix" | logical | false |
| 3 | "$aomix" | logical | false |
| 4 | "$audi" | logical | false |
| 5 | "$beckepop" | logical | false |
| 6 | "$bse" | logical | false |
| 7 | "$cayley" | logical | false |
| 8 | "$cbse" | logical | false |
| 9 | "$collinear" | logical | false |
| 10 | "$cdspectrum" | string | (blank) |
| 11 | "$coupling constant" | real | 0.0 |
| 12 | "$curswitchdisengage" | logical | false |
| 13 | "$curswitchengage" | logical | false |
| 14 | "$c1algorithm" | logical | false |
| 15 | "$noc1algorithm" | logical | false |
| 16 | "$cbasopt" | logical | false |
| 17 | "$cgrad" | logical+real | 1.0 |
| 18 | "$contract" | logical | false |
| 19 | "$coulomb only" | logical | false |
| 20 | "$check 1/sqrt(P|Q)" | logical | false |
| 21 | "$core_excitations" | logical | false |
| 22 | "$cosmo" | logical | false |
| 23 | "$cholesky" | logical | false |
| 24 | "$cc2_natocc" | logical | false |
| 25 | "$cc2_natmos" | logical+string | (blank) |
| 26 | "$coulex" | logical | false |
| 27 | "$delta" | real | 5.0e-4 |
| 28 | "$dft" | logical | false |
| 29 | "$dbscreen" | integer | 0 |
| 30 | "$diagvmat" | logical | false |
| 31 | "$davidson" | logical | false |
| 32 | "$disp" | logical+real | 0.0 |
| 33 | "$disp3" | string | (blank) |
| 34 | "$disp4" | string | (blank) |
| 35 | "$olddisp" | logical+real | 0.0 |
| 36 | "$rdkh" | logical+integer | 4 |
| 37 | "$dkhparam" | integer | 1 |
| 38 | "$rsym" | logical | false |
| 39 | "$olddkh" | logical | false |
| 40 | "$D2-diagnostic" | logical | false |
| 41 | "$dpt" | logical | false |
| 42 | "$denconv" | logical+real | 1.0e-6 |
| 43 | "$drvtol" | logical+real | 1.0e-7 |
| 44 | "$dominantcontrib" | real | 0.9 |
| 45 | "$dominantcontribmin" | real | 0.001 |
| 46 | "$ecpdebug" | integer | 0 |
| 47 | "$lumexiterlimit" | integer | 25 |
| 48 | "$lumexdebug" | integer | 0 |
| 49 | "$lumslopedebug" | integer | 0 |
| 50 | "$ecrit" | real | 0.001 |
| 51 | "$epsilon" | real | 1.0e-4 |
| 52 | "$embed" | string | (blank) |
| 53 | "$excitations" | logical | false |
| 54 | "$forceconv" | integer | 5 |
| 55 | "$forceiterlimit" | integer | 25 |
| 56 | "$finnuc" | logical | false |
| 57 | "$genmoscharge" | real | 0.0 |
| 58 | "$genmosmulti" | real | 1.0 |
| 59 | "$gimic" | logical | false |
| 60 | "$globaltmpdir" | string | (blank) |
| 61 | "$gl2sing" | logical | false |
| 62 | "$hesscond" | real | 1.0e-4 |
| 63 | "$h0hessian" | string | (blank) |
| 64 | "$hessian" | string | (blank) |
| 65 | "$hessian(projected)" | string | (blank) |
| 66 | "$hotfcht" | logical | false |
| 67 | "$hotfcht_i" | logical | false |
| 68 | "$hotfcht_f" | logical | false |
| 69 | "$intsdebug" | string | "off" |
| 70 | "$incore" | logical+integer | 0 |
| 71 | "$i/o" | string | "fortran" |
| 72 | "$isopts" | integer | 0 |
| 73 | "$ironly" | logical | false |
| 74 | "$jbasopt" | logical | false |
| 75 | "$jgrad" | logical+real | 1.0 |
| 76 | "$kbasopt" | logical | false |
| 77 | "$kgrad" | logical+real | 1.0 |
| 78 | "$keep_ints" | logical | false |
| 79 | "$keep_fxc" | logical | false |
| 80 | "$kramers" | logical | false |
| 81 | "$lesiterlimit" | integer | 25 |
| 82 | "$logicdbg" | logical | false |
| 83 | "$loewdin" | logical | false |
| 84 | "$localize" | logical+string | (blank) |
| 85 | "$lossy" | logical | false |
| 86 | "$maxcor" | integer+string | 500 |
| 87 | "$maxdisk" | integer | -1 |
| 88 | "$maxdist" | real | 1000.0 |
| 89 | "$memorytest" | logical | false |
| 90 | "$mosbinary" | logical | false |
| 91 | "$mp2" | logical | false |
| 92 | "$mp2energy" | logical+string | (blank) |
| 93 | "$mp2fcm" | logical | false |
| 94 | "$mp2graddebug" | logical | false |
| 95 | "$mp2occ" | logical | false |
| 96 | "$mp2pair" | logical | false |
| 97 | "$mpidbg" | logical | false |
| 98 | "$mpi_param" | logical | false |
| 99 | "$varne" | logical | false |
| 100 | "$marij" | logical | false |
| 101 | "$mkl" | logical | false |
| 102 | "$mgiao" | logical | false |
| 103 | "$nacme" | logical+string | (blank) |
| 104 | "$natural orbitals" | string | (blank) |
| 105 | "$ncoupling" | logical | false |
| 106 | "$noauxnrm" | logical | false |
| 107 | "$nomw" | logical | false |
| 108 | "$noproj" | logical | false |
| 109 | "$nosalc" | logical | false |
| 110 | "$noso" | logical | false |
| 111 | "$non-canonical MOs" | logical | false |
| 112 | "$no-ortho" | logical | false |
| 113 | "$nucorb" | logical | false |
| 114 | "$nucsel" | logical+string | "all" |
| 115 | "$nucuhf" | logical | false |
| 116 | "$nvibro" | integer | 0 |
| 117 | "$operating system" | string | "unix" |
| 118 | "$open shells" | string | (blank) |
| 119 | "$orbital_max_rnorm" | real | 0.0 |
| 120 | "$oldvshift" | logical | false |
| 121 | "$path" | string | (blank) |
| 122 | "$par_debug_flag" | integer | 0 |
| 123 | "$parallel_platform" | string | (blank) |
| 124 | "$phaser" | string | "vecsao" |
| 125 | "$pno" | logical | false |
| 126 | "$point_charges" | string | (blank) |
| 127 | "$pople" | string | "AO" |
| 128 | "$printlevel" | integer | 1 |
| 129 | "$printvec" | integer | 0 |
| 130 | "$printles" | logical | false |
| 131 | "$printsalc" | logical | false |
| 132 | "$profile" | logical | false |
| 133 | "$prtvtm" | logical | false |
| 134 | "$printdipint" | logical | false |
| 135 | "$prmassweight" | logical | false |
| 136 | "$q2c" | logical+string | (blank) |
| 137 | "$record" | integer | 0 |
| 138 | "$ricore" | integer | 500 |
| 139 | "$ricore_slave" | integer | 0 |
| 140 | "$ridampin" | integer | 9 |
| 141 | "$halvern" | logical | false |
| 142 | "$rij" | logical | false |
| 143 | "$RIJKdumpSHJK" | logical | false |
| 144 | "$rik" | logical+string | (blank) |
| 145 | "$rick" | logical+string | (blank) |
| 146 | "$ripop" | logical | false |
| 147 | "$rithr1" | integer | 10 |
| 148 | "$rithr2" | integer | 10 |
| 149 | "$rpaconv" | integer | 5 |
| 150 | "$rpacor" | integer | 500 |
| 151 | "$ramanonly" | logical | false |
| 152 | "$readsym" | logical | false |
| 153 | "$rohf-invert" | logical | false |
| 154 | "$response" | logical | false |
| 155 | "$restart" | string | (blank) |
| 156 | "$rpa correlation energy" | logical+string | (blank) |
| 157 | "$rir12" | logical | false |
| 158 | "$rbss" | logical | false |
| 159 | "$rx2c" | logical | false |
| 160 | "$rlocal" | logical | false |
| 161 | "$rlocpara" | integer | 0 |
| 162 | "$rigw" | logical | false |
| 163 | "$corwave" | logical | false |
| 164 | "$rpa" | logical | false |
| 165 | "$statistics" | string | "off" |
| 166 | "$smp_cpus" | integer | 1 |
| 167 | "$smp_max_cpus" | integer | -1 |
| 168 | "$start vector generation" | logical+real | 0.1 |
| 169 | "$savetwoint" | logical | false |
| 170 | "$sijuai_out" | logical | false |
| 171 | "$skip_natmos" | logical | false |
| 172 | "$skipbound" | logical | false |
| 173 | "$soana" | logical | false |
| 174 | "$somf" | logical+string | (blank) |
| 175 | "$sore" | logical | false |
| 176 | "$SOscal" | real | 1.0 |
| 177 | "$so1st" | logical | false |
| 178 | "$shift (P|Q)" | real | 1.0e-12 |
| 179 | "$scfdump" | logical | false |
| 180 | "$scfconv" | integer | 7 |
| 181 | "$scfstart" | integer | 7 |
| 182 | "$scftol" | logical+real | 0.0 |
| 183 | "$scfiterlimit" | integer | 30 |
| 184 | "$scfinstab" | string | "off" |
| 185 | "$sharedmem" | logical | false |
| 186 | "$subsystems" | logical+string | (blank) |
| 187 | "$surface_hopping" | logical | false |
| 188 | "$sapt" | logical | false |
| 189 | "$soghf" | logical | false |
| 190 | "$snso" | logical | false |
| 191 | "$snsopara" | integer | 0 |
| 192 | "$spectrum" | string | (blank) |
| 193 | "$senex" | logical | false |
| 194 | "$seqalgebra" | logical | false |
| 195 | "$servernosleep" | logical | false |
| 196 | "$stda" | logical | false |
| 197 | "$symmetry" | string | "???" |
| 198 | "$title" | string | (blank) |
| 199 | "$truerpa" | logical | false |
| 200 | "$tplot" | integer | 0 |
| 201 | "$traloop" | integer | 1 |
| 202 | "$trand" | integer | 0 |
| 203 | "$trast" | integer | 0 |
| 204 | "$test blocking" | logical | false |
| 205 | "$trace(D*S)" | logical | false |
| 206 | "$trafdebug" | logical | false |
| 207 | "$transtate" | logical | false |
| 208 | "$qvrnx" | logical | false |
| 209 | "$truncated RI" | logical | false |
| 210 | "$thize" | real | 1.0e-5 |
| 211 | "$thime" | integer | 5 |
| 212 | "$toldrv" | logical+real | 0.0 |
| 213 | "$tmpdir" | string | (blank) |
| 214 | "$uhf" | logical | false |
| 215 | "$usew" | logical | false |
| 216 | "$donl" | logical | false |
| 217 | "$doscnl" | logical | false |
| 218 | "$uffdebug" | integer | 0 |
| 219 | "$vcd" | logical | false |
| 220 | "$vdwx" | logical+real | 0.0 |
| 221 | "$velocity gauge" | logical | false |
| 222 | "$writesym" | logical | false |
| 223 | "$wfn" | logical | false |
| 224 | "$xdb" | logical | false |
)TBL";

// Removes the trailing blanks and returns a string of its own. Leading blanks stay, and the tests
// rely on this to see the separator behind a key.
std::string trimmed(const std::string& s) {
    return std::string(qx::trim_right(s));
}

// The registered record of an entry: its key, kind and default, as text.
struct dumped {
    std::string key, kind, def;
};
// A registration holds a pointer to a member of qx::vcontrol, in a variant over the record types.
// visit applies that pointer to v, and the type of the record then decides how its default is
// turned into text.
dumped dump(const qx::vcontrol& v, const vc::registration& r) {
    dumped d;
    d.kind = std::string(vc::kind_name(r.record));
    std::visit(
        [&](auto p) {
            const auto& k = v.*p;
            // Only the first keylen characters belong to the key.
            d.key = k.key.substr(0, static_cast<std::size_t>(k.keylen));
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, tk::ckeyword> || std::is_same_v<K, tk::lckeyword>) {
                d.def = trimmed(k.defvalue);
                // An empty default gets the mark (blank) and other texts get quotes, matching the
                // way the table is written.
                d.def = d.def.empty() ? "(blank)" : "\"" + d.def + "\"";
            } else if constexpr (std::is_same_v<K, tk::lkeyword>) {
                d.def = k.defvalue ? "true" : "false";
            } else if constexpr (std::is_floating_point_v<std::remove_cvref_t<decltype(k.defvalue)>>) {
                // The stream writes six significant digits in its own notation, so 5.0e-4 comes
                // out as 0.0005. The caller therefore has to compare reals as numbers, not as
                // text.
                std::ostringstream o;
                o << k.defvalue;
                d.def = o.str();
            } else {
                d.def = std::to_string(k.defvalue);
            }
        },
        r.record);
    return d;
}

// The order counts as well: row n of the table is compared with registration n, so a keyword
// inserted in the middle shifts the rows after it and they fail too.
TEST(KeywordTable, RegistrationMatchesTheTableRowForRow) {
    qx::vcontrol v;
    vc::init_vcontrol(v);
    EXPECT_TRUE(v.initialized);
    std::istringstream in(expected_table);
    std::string line;
    std::size_t n = 0;
    const auto regs = vc::registrations();
    while (std::getline(in, line)) {
        // The raw string starts with a line end, which makes its first line empty.
        if (line.empty()) continue;
        // | # | "key" | kind | default |
        const auto q1 = line.find('"'), q2 = line.rfind('"', line.find(" | ", line.find('"') + 1));
        // The key ends at a quote followed by " | ", not at the first bar, so a key such as
        // "$check 1/sqrt(P|Q)" stays whole.
        const std::string key = line.substr(q1 + 1, line.find("\" | ", q1) - q1 - 1);
        std::string rest = line.substr(line.find("\" | ", q1) + 4);
        const std::string kind = rest.substr(0, rest.find(" | "));
        std::string def = rest.substr(rest.find(" | ") + 3);
        // Takes the closing blank and bar off the row: "false |" becomes "false".
        def = def.substr(0, def.size() - 2);
        (void)q2;
        // This has to be an ASSERT, because the next line would index past the end if the table
        // had more rows than there are registrations.
        ASSERT_LT(n, regs.size());
        const dumped d = dump(v, regs[n]);
        EXPECT_EQ(d.key, key) << "row " << n + 1;
        EXPECT_EQ(d.kind, kind) << key;
        if (kind == "real" || kind == "logical+real") {
            EXPECT_DOUBLE_EQ(std::stod(d.def), std::stod(def)) << key;
        } else {
            EXPECT_EQ(d.def, def) << key;
        }
        ++n;
    }
    // Both counts are needed. The loop runs over the rows of the table, so an additional
    // registration at the end would go unnoticed without the second check.
    EXPECT_EQ(n, 224u);
    EXPECT_EQ(regs.size(), 224u);
}

TEST(KeywordObjects, IntegerAndLogicalLines) {
    tk::ikeyword k;
    // k stays as initialised and is copied for each line, so a value taken from one spelling
    // cannot hide that the next one was not read.
    tk::init_ikeyword(k, "$scfconv", 7);
    for (const char* line : {"$scfconv 8", "$scfconv=8", "$scfconv = 8"}) {
        tk::ikeyword c = k;
        bool found = false;
        tk::rdikeyword(c, line, found);
        EXPECT_TRUE(found) << line;
        EXPECT_EQ(c.value, 8) << line;
        EXPECT_TRUE(c.isread) << line;
    }
    bool found = false;
    tk::ikeyword c = k;
    // A key without a number is found, but it gives no value: isread stays false and get_ikeyword
    // hands out the default 7.
    tk::rdikeyword(c, "$scfconv", found);
    EXPECT_TRUE(found);
    EXPECT_FALSE(c.isread);
    std::int64_t val = 0;
    bool isread = true;
    tk::get_ikeyword(c, val, isread);
    EXPECT_EQ(val, 7);
    // A longer word that merely begins with the key is not a match.
    tk::rdikeyword(c, "$scfconvx 3", found);
    EXPECT_FALSE(found);

    struct row {
        const char* line;
        bool isread, value, warns;
    };
    // A bare key means true. Behind it, lower-case "on" and "off" after a blank are understood;
    // "=on" and "ON" leave the record unread at its default and print a warning.
    const row rows[] = {{"$dft", true, true, false},
                        {"$dft on", true, true, false},
                        {"$dft off", true, false, false},
                        {"$dft=on", false, false, true},
                        {"$dft ON", false, false, true}};
    for (const auto& r : rows) {
        tk::lkeyword l;
        // The default is false, so a true value can only come from the line.
        tk::init_lkeyword(l, "$dft", false);
        testing::internal::CaptureStdout();
        tk::rdlkeyword(l, r.line, found);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(found);
        EXPECT_EQ(l.isread, r.isread) << r.line;
        EXPECT_EQ(l.value, r.value) << r.line;
        EXPECT_EQ(out, r.warns ? " *** WARNING: Could not read properly <logical> value for $dft ***\n" : "")
            << r.line;
    }
}

// The numbers a keyword line gives, with the domain of the keyword: a word that is no integer where an
// integer is read (abc, 2.5, nan, inf, 1e999) gets the word reader's warning and leaves the record as it
// was; in a real field NaN, an infinity or 1e999 stops the read with the keyword, its line and the word;
// a number outside the domain stops it with the domain; numbers inside are read as before.
TEST(KeywordObjects, NumbersAreReadInTheirDomain) {
    // Selects the record type in the switch below; integer_text is the kind that keeps the text
    // behind the number as well.
    enum kind { integer, real, logical_integer, logical_real, integer_text };
    using qx::number_domain;
    // count(1) admits integers from 1 upwards, while finite() sets no bounds and rejects only what
    // is not a finite number.
    const number_domain exponent = number_domain::count(1), any = number_domain::finite();
    // One unit of this count costs 1048576 bytes. The value 4611686018427387904 is 2 to the power
    // 62 and fits a 64-bit integer by itself, but multiplied by 2 to the power 20 it does not, so
    // the line is stopped for what it would take.
    const number_domain mbyte = number_domain::count(0).costing(1048576.0);
    struct number_case {
        kind k;
        const char* line;
        number_domain d;
        const char* stop; // the end of the stop message, or nullptr when the line is read
        double value;     // the value then held
        bool isread, warns;
    };
    const std::string not_int = " WARNING : <rdebbs> could not read properly from string ";
    // Where a line is read with a warning, the value column holds the default passed in the switch
    // below: 7, 1.0e-7, 4 or 500. In the rows with a stop message the last three columns are not
    // compared.
    const number_case cases[] = {
        {integer, "$scfconv nan", exponent, nullptr, 7, false, true},
        {integer, "$scfconv=1e999", exponent, nullptr, 7, false, true},
        {integer, "$scfconv = -Inf", exponent, nullptr, 7, false, true},
        {integer, "$scfconv abc", exponent, nullptr, 7, false, true},
        {integer, "$scfconv 2.5", exponent, nullptr, 7, false, true},
        {integer, "$scfconv 8", exponent, nullptr, 8, true, false},
        {integer, "$scfconv 1", exponent, nullptr, 1, true, false},
        {integer, "$scfconv -5", exponent, "$scfconv \"-5\" is outside 1 <= $scfconv", 0, false, false},
        {integer, "$scfconv=0", exponent, "$scfconv \"0\" is outside 1 <= $scfconv", 0, false, false},
        {real, "$denconv nan", number_domain::positive(), "\"nan\" is not a finite number", 0, false, false},
        {real, "$denconv=inf", number_domain::positive(), "\"inf\" is not a finite number", 0, false, false},
        {real, "$denconv = 1.0d999", number_domain::positive(), "\"1.0d999\" is not a finite number", 0, false,
         false},
        {real, "$denconv 0", number_domain::positive(), "$denconv \"0\" is outside 0 < $denconv", 0, false, false},
        {real, "$denconv 1.0d-3", number_domain::positive(), nullptr, 1.0e-3, true, false},
        {real, "$denconv abc", number_domain::positive(), nullptr, 1.0e-7, false, true},
        {logical_integer, "$rdkh nan", any, nullptr, 4, false, true},
        {logical_integer, "$rdkh 2", any, nullptr, 2, true, false},
        {logical_integer, "$incore -1", mbyte, "$incore \"-1\" is outside 0 <= $incore", 0, false, false},
        {logical_integer, "$incore 4611686018427387904", mbyte, "would take", 0, false, false},
        {logical_integer, "$incore 16", mbyte, nullptr, 16, true, false},
        {logical_real, "$scftol inf", number_domain::finite().at_most(1.0e-4), "\"inf\" is not a finite number", 0,
         false, false},
        {logical_real, "$scftol 1e308", number_domain::finite().at_most(1.0e-4),
         "$scftol \"1e308\" is outside $scftol <= 0.0001", 0, false, false},
        {logical_real, "$scftol 1e-12", number_domain::finite().at_most(1.0e-4), nullptr, 1e-12, true, false},
        {integer_text, "$maxcor 1e999 MiB", exponent, nullptr, 500, false, true},
        {integer_text, "$maxcor 0 MiB", exponent, "$maxcor \"0\" is outside 1 <= $maxcor", 0, false, false},
        {integer_text, "$maxcor 2000 MiB", exponent, nullptr, 2000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The key is cut at the first blank or equals sign, so "$scfconv=0" gives "$scfconv".
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find_first_of(" ="));
        double value = 0;
        bool isread = false, found = false;
        // registers a record of one kind under the line's key with def and offers it the line
        const auto take = [&](auto record, auto init, auto rd, auto def) {
            init(record, key, def);
            rd(record, c.line, found, c.d);
            // A stop leaves take before this point, so value and isread keep their starting values
            // and only the message is checked.
            value = double(record.value), isread = record.isread;
        };
        // The record types are unrelated, so the choice is made in a switch and each branch hands
        // take the functions that belong together. The integer defaults are written as
        // std::int64_t because take passes them on with the type it deduced.
        const auto read = [&] {
            switch (c.k) {
            case integer:
                return take(tk::ikeyword{}, tk::init_ikeyword, tk::rdikeyword_in, std::int64_t{7});
            case real:
                return take(tk::rkeyword{}, tk::init_rkeyword, tk::rdrkeyword_in, 1.0e-7);
            case logical_integer:
                return take(tk::likeyword{}, tk::init_likeyword, tk::rdlikeyword_in, std::int64_t{4});
            case logical_real:
                return take(tk::lrkeyword{}, tk::init_lrkeyword, tk::rdlrkeyword_in, 1.0);
            case integer_text:
                return take(tk::ickeyword{}, tk::init_ickeyword, tk::rdickeyword_in, std::int64_t{500});
            }
        };
        // Output is captured in the stopping cases as well, and the capture is ended after the
        // catch so that it is closed on both paths.
        testing::internal::CaptureStdout();
        std::string message;
        try {
            read();
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.stop) {
            // rfind with position 0 can match at the start only, so the result 0 means that the
            // message begins with the key and the quoted line. The reason may follow anywhere
            // behind it.
            EXPECT_EQ(message.rfind(key + " in the control file, line \"" + c.line + "\": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.stop), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, "");
            EXPECT_TRUE(found);
            EXPECT_DOUBLE_EQ(value, c.value);
            EXPECT_EQ(isread, c.isread);
            EXPECT_EQ(out.find(not_int) != std::string::npos, c.warns) << out;
        }
    }
}

// The table states the domain of every number it takes: each default lies in it, and a line read through
// the table is checked against it.
TEST(KeywordTable, EveryNumberHasItsDomain) {
    for (const auto& r : vc::registrations()) {
        std::visit(
            [&](const auto& def) {
                // Defaults come as a variant. The integer and real alternatives have a domain to
                // be tested against; texts and logicals fall through without a check.
                if constexpr (std::is_same_v<std::decay_t<decltype(def)>, std::int64_t> ||
                              std::is_same_v<std::decay_t<decltype(def)>, double>) {
                    EXPECT_TRUE(r.domain.holds(double(def))) << r.key << " default " << def;
                }
            },
            r.def);
    }
    struct row {
        const char* line;
        const char* stop; // nullptr: the line is read
    };
    // These lines sit at or just beyond the bounds. "$denconv 1" is read and "$denconv 1.5" is
    // stopped, which makes the upper bound inclusive, whereas "$thize 0" shows a lower bound that
    // is exclusive. Words such as nan in an integer field do not stop the read.
    const row rows[] = {
        {"$scfconv -5", "$scfconv \"-5\" is outside 1 <= $scfconv"},
        {"$scfstart 0", "$scfstart \"0\" is outside 3 <= $scfstart"},
        {"$scfstart 2", "$scfstart \"2\" is outside 3 <= $scfstart"},
        {"$scfstart 3", nullptr},
        {"$scfiterlimit -1", "$scfiterlimit \"-1\" is outside 0 <= $scfiterlimit"},
        {"$scfiterlimit 0", nullptr}, // the start orbitals, written without a pass
        {"$scftol 1e308", "$scftol \"1e308\" is outside $scftol <= 0.0001"},
        {"$scftol 0", nullptr}, // the threshold set-up has its own stop for this one
        {"$thize 0", "$thize \"0\" is outside 0 < $thize"},
        {"$thime -1", "$thime \"-1\" is outside 0 <= $thime"},
        {"$incore -1", "$incore \"-1\" is outside 0 <= $incore"},
        {"$denconv -1e-6", "$denconv \"-1e-6\" is outside 0 < $denconv"},
        {"$denconv 1.5", "$denconv \"1.5\" is outside 0 < $denconv <= 1"},
        {"$denconv 1", nullptr},
        {"$delta 0", "$delta \"0\" is outside 0 < $delta"},
        {"$smp_cpus 0", nullptr}, // the thread set-up stops on it with its own message
        {"$dkhparam 9", nullptr}, // the relativistic set-up replaces it by 1
        {"$scfconv nan", nullptr},
        {"$scfiterlimit inf", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        // Each row starts from a newly initialised structure, so nothing read for one row is left
        // for the next.
        qx::vcontrol v;
        vc::init_vcontrol(v);
        bool found = false;
        std::string message;
        testing::internal::CaptureStdout();
        try {
            vc::read_vcontrol(v, r.line, found);
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        testing::internal::GetCapturedStdout();
        if (r.stop)
            EXPECT_NE(message.find(r.stop), std::string::npos) << message;
        else
            EXPECT_EQ(message, "");
    }
}

TEST(KeywordObjects, TextKindsAndCombinedKinds) {
    bool found = false;
    tk::ckeyword t;
    tk::init_ckeyword(t, "$tmpdir", "");
    // The value is everything behind the key, with the blank or equals sign that follows it: "
    // /scratch/x" here and "=/s" below.
    tk::rdckeyword(t, "$tmpdir /scratch/x", found);
    EXPECT_EQ(trimmed(t.value), " /scratch/x");
    tk::rdckeyword(t, "$tmpdir=/s", found);
    EXPECT_EQ(trimmed(t.value), "=/s");
    // A bare key counts as read for this kind and empties the value given by the line before.
    tk::rdckeyword(t, "$tmpdir", found);
    EXPECT_TRUE(t.isread);
    EXPECT_EQ(trimmed(t.value), "");

    tk::lckeyword l;
    tk::init_lckeyword(l, "$localize", "");
    // The combined kind treats a bare key differently: isset reports that the key was present, and
    // isread stays false until some text follows.
    tk::rdlckeyword(l, "$localize", found);
    EXPECT_TRUE(l.isset);
    EXPECT_FALSE(l.isread);
    tk::rdlckeyword(l, "$localize boys", found);
    EXPECT_TRUE(l.isread);
    EXPECT_EQ(trimmed(l.value), " boys");

    tk::likeyword d;
    tk::init_likeyword(d, "$rdkh", 4);
    tk::rdlikeyword(d, "$rdkh", found);
    std::int64_t v = 0;
    bool isread = true, isset = false;
    // The key was given without a number, so the default 4 is handed out together with isset. The
    // two flags start with the opposite of what is expected, so a flag left alone would fail.
    tk::get_likeyword(d, v, isread, isset);
    EXPECT_EQ(v, 4);
    EXPECT_FALSE(isread);
    EXPECT_TRUE(isset);
    tk::rdlikeyword(d, "$rdkh 2", found);
    EXPECT_EQ(d.value, 2);

    tk::ickeyword m;
    tk::init_ickeyword(m, "$maxcor", 500);
    // The number goes to value and the whole text behind the key to line, which keeps the unit and
    // the word after it available.
    tk::rdickeyword(m, "$maxcor 2000 MiB per_core", found);
    EXPECT_EQ(m.value, 2000);
    EXPECT_EQ(trimmed(m.line), " 2000 MiB per_core");

    // A second line of the same key overwrites what the first gave, unless it yields nothing.
    tk::rdickeyword(m, "$maxcor 3000", found);
    tk::rdickeyword(m, "$maxcor", found);
    // The bare second line leaves the number 3000 in place but empties the kept text, so the two
    // no longer come from the same line.
    EXPECT_EQ(m.value, 3000);
    EXPECT_EQ(trimmed(m.line), "");

    // Texts behind the key are cut to 512 characters; a default beyond that stops the registration.
    tk::rdckeyword(t, "$tmpdir " + std::string(600, 'p'), found);
    // Behind the key stand one blank and 600 letters, 601 characters in all. The cut to 512 keeps
    // the blank and 511 letters.
    EXPECT_EQ(t.value, " " + std::string(511, 'p'));
    tk::ckeyword longdef;
    testing::internal::CaptureStdout();
    // 513 characters are one more than the limit for a text. A default that is too long is refused
    // at registration, whereas a long line from the file is shortened.
    EXPECT_THROW(tk::init_ckeyword(longdef, "$tmpdir", std::string(513, 'd')), qx::fatal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("init_ckeyword: Character string too long!"),
              std::string::npos);

    tk::ikeyword big;
    testing::internal::CaptureStdout();
    // The key has 33 characters, the dollar sign and 32 letters, and is refused before a record
    // with a shortened key can come into being.
    EXPECT_THROW(tk::init_ikeyword(big, "$" + std::string(32, 'k'), 0), qx::fatal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("key too long:$kkk"), std::string::npos);
}

// The printed records are compared with their exact spacing, so a change of a label or a column
// width shows up here.
TEST(KeywordObjects, PrintLayout) {
    tk::ikeyword k;
    tk::init_ikeyword(k, "$scfconv", 7);
    testing::internal::CaptureStdout();
    tk::print_ikeyword(k);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Keyword (integer):   $scfconv\n"
                                                      " - default value:                       7\n"
                                                      " - is read:                             F\n"
                                                      " - current value:                       7\n");
    tk::likeyword d;
    tk::init_likeyword(d, "$rdkh", 4);
    testing::internal::CaptureStdout();
    // Nothing has been read into this record, so its "is set" line must show F.
    tk::print_likeyword(d);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Keyword (integer/logical): $rdkh\n"), std::string::npos);
    EXPECT_NE(out.find(" - is set:" + std::string(17 + 19, ' ') + "F\n"), std::string::npos) << out;

    // Reals in exponent form, 22 columns with 14 digits; the real/logical labels are 24 wide.
    tk::lrkeyword e;
    tk::init_lrkeyword(e, "$escf", 0.5);
    bool found = false;
    // The printed mantissa lies below one: -1.25 appears as -0.125 times ten, with exponent +01,
    // and the default 0.5 keeps exponent +00.
    tk::rdlrkeyword(e, "$escf -1.25", found);
    testing::internal::CaptureStdout();
    tk::print_lrkeyword(e);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Keyword (real/logical): $escf\n"
                                                      " - default value:         0.50000000000000E+00\n"
                                                      " - is read:                                T\n"
                                                      " - is set:                                 T\n"
                                                      " - current value:        -0.12500000000000E+01\n");
    // Texts between double quotes without their trailing blanks.
    tk::lckeyword l;
    tk::init_lckeyword(l, "$localize", "");
    tk::rdlckeyword(l, "$localize boys", found);
    testing::internal::CaptureStdout();
    tk::print_lckeyword(l);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Keyword (string):    $localize\n"
                                                      " - default value:    \"\"\n"
                                                      " - is read:                             T\n"
                                                      " - is set:                              T\n"
                                                      " - current value:    \" boys\"\n");
}

// Gives a test a directory of its own, with one file named "control" that is written anew whenever
// a test needs another content.
class ControlFile : public testing::Test {
  protected:
    // The process number and the test name are part of the path, so test programs running at the
    // same time do not write into each other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("qx_vc_" + std::to_string(::getpid()) + "_" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        // Units are shared by the whole process, so the bookkeeping is initialised before each
        // test opens a file.
        qx::file_utils::file_utils_init();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A second call truncates the same file, so an earlier text is gone once a new one is written.
    // The temporary stream closes at the end of its statement, which puts the text on disk before
    // the path is returned.
    std::string write(const std::string& text) {
        const auto p = dir / "control";
        std::ofstream(p) << text;
        return p.string();
    }
};

// One file mixes the forms a reader has to cope with. The title is taken from the line after the
// comment, "$dft off" counts although it is indented, and the line "1 2 3" under a group that is
// not looked for does no harm.
TEST_F(ControlFile, ReadsValuesFlagsAndLogicals) {
    const std::string f =
        write("$title\n# comment\n  my molecule\n$scfconv 6\n  $dft off\n$uhf\n$coords\n 1 2 3\n"
              "$rpa correlation energy  yes\n$scfconv   8\n$scfconv\n$end\n$scfiterlimit 99\n");
    qx::vcontrol v;
    vc::init_vcontrol(v);
    qx::rdvcontrol(v, f);
    EXPECT_EQ(trimmed(v.title.value), " my molecule");
    EXPECT_EQ(v.scfconv.value, 8); // the later line wins; the empty one after it leaves it
    EXPECT_TRUE(v.dft.isread);
    EXPECT_FALSE(v.dft.value);
    EXPECT_TRUE(v.uhf.value);
    // This line also begins with the shorter key "$rpa" followed by a blank. It must go to the
    // longer keyword and leave rpa untouched, as the next check shows.
    EXPECT_TRUE(v.rpa_correlation_energy.isset);
    EXPECT_FALSE(v.rpa.isread);
    // The line for this keyword stands behind "$end", where reading has stopped.
    EXPECT_FALSE(v.scfiterlimit.isread);
}

TEST_F(ControlFile, TitleFollowedByGroupAndMissingEnd) {
    qx::vcontrol v;
    vc::init_vcontrol(v);
    // The line after an empty "$title" is itself a group. It must not be taken as the title, and
    // it must still be read as a keyword.
    qx::rdvcontrol(v, write("$title\n$uhf\n$end\n"));
    EXPECT_FALSE(v.title.isread);
    EXPECT_TRUE(v.uhf.isread);
    qx::vcontrol w;
    vc::init_vcontrol(w);
    testing::internal::CaptureStdout();
    const std::string f = write("$uhf\n");
    try {
        qx::rdvcontrol(w, f);
        // Reached when no stop came; without it, a reader that accepts a file lacking "$end" would
        // pass this test.
        ADD_FAILURE();
    } catch (const qx::fatal& e) {
        EXPECT_EQ(std::string(e.what()), "Error: unexpected end of general input file \"" + f + "\"");
    }
    // The stop would have ended the run; here the unit it left open is given back.
    std::int64_t left_open = qx::fio::inquire_file(f).unit;
    qx::file_utils::releaseunit(left_open);
    qx::vcontrol u;
    EXPECT_THROW(qx::rdvcontrol(u, f), qx::fatal);
    // The file ends while the text of an empty $title line is sought.
    const std::string t = write("$uhf\n$title\n# only a comment\n");
    qx::vcontrol x;
    vc::init_vcontrol(x);
    try {
        qx::rdvcontrol(x, t);
        ADD_FAILURE();
    } catch (const qx::fatal& e) {
        EXPECT_EQ(std::string(e.what()), "Error: unexpected end of general input file \"" + t + "\"");
    }
    // This stop too leaves its unit open. The unit is looked up by file name, because rdvcontrol
    // does not hand its number to the caller.
    std::int64_t title_unit = qx::fio::inquire_file(t).unit;
    qx::file_utils::releaseunit(title_unit);
    testing::internal::GetCapturedStdout();
}

// A line that cannot be read (here one beyond the readers' bound) stops the reading there, and the
// message names the line, counted from the top of the file as read, and why it could not be read.
TEST_F(ControlFile, ALineThatCannotBeReadIsNamed) {
    // 2 to the power 21 gives 2097152 characters, twice the limit of 1048576 named in the message.
    const std::string long_line(std::size_t(1) << 21, 'x');
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"$uhf\n$comment " + long_line + "\n$end\n", 2},
        // the group after an empty $title is read twice, and counts once
        {"$title\n$uhf\n$scfconv 6\n" + long_line + "\n$end\n", 4},
        {"$title\n# a comment\n" + long_line + "\n$end\n", 3},
    };
    testing::internal::CaptureStdout();
    // The three cases place the long line behind a plain group, behind an empty title followed by
    // a group, and inside the search for the title text. The line number has to be right on each
    // of these paths.
    for (const auto& c : cases) {
        const std::string f = write(c.text);
        qx::vcontrol v;
        vc::init_vcontrol(v);
        try {
            qx::rdvcontrol(v, f);
            ADD_FAILURE() << c.line;
        } catch (const qx::fatal& e) {
            EXPECT_EQ(std::string(e.what()), "Error: unexpected end of general input file \"" + f +
                                                 "\": line " + std::to_string(c.line) +
                                                 " cannot be read (a line longer than 1048576 characters)");
        }
        // The unit is released in each pass, because the next one writes and opens the same path
        // again.
        std::int64_t left_open = qx::fio::inquire_file(f).unit;
        qx::file_utils::releaseunit(left_open);
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(ControlFile, TitleFormsAndAnOpenFile) {
    struct title_case {
        const char* text;
        bool isread;
        std::string title;
    };
    // The title may stand on the "$title" line or on a later one, and comment lines in between are
    // passed over. In both forms the kept value has a single leading blank, whatever the number of
    // blanks in the file. With a group next there is no title.
    const title_case cases[] = {
        {"$title   water dimer\n$end\n", true, " water dimer"},
        {"$title\n# a comment\n   second line title\n$end\n", true, " second line title"},
        {"$title\n$scfconv 5\n$end\n", false, ""},
    };
    for (const auto& c : cases) {
        qx::vcontrol v;
        vc::init_vcontrol(v);
        qx::rdvcontrol(v, write(c.text));
        EXPECT_EQ(v.title.isread, c.isread) << c.text;
        EXPECT_EQ(trimmed(v.title.value), c.title) << c.text;
    }
    // A file already open on a unit is read from its top, and the unit stays open.
    const std::string f = write("  $scfconv 9\n$end\n$scfiterlimit 4\n");
    qx::file_utils::open_options opt;
    opt.form = "formatted";
    std::int64_t unit = qx::file_utils::open_seq(f, opt);
    std::string line;
    // Moves the unit past the first line, which is the one with "$scfconv 9". The value 9 can then
    // be found only if rdvcontrol goes back to the top of the file.
    qx::fio::read_line(unit, line, 80);
    qx::vcontrol v;
    vc::init_vcontrol(v);
    qx::rdvcontrol(v, f);
    EXPECT_EQ(v.scfconv.value, 9) << "indented lines are offered too";
    EXPECT_FALSE(v.scfiterlimit.isread) << "nothing after $end";
    EXPECT_TRUE(qx::fio::inquire_unit(unit).opened);
    // The test opened this unit, and the reading left it open, so the test has to release it.
    qx::file_utils::releaseunit(unit);
}

} // namespace
