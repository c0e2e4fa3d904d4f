// The restart request and the damping start value.
#include "orvexlib/restart_request.hpp"
#include "scf_side_support.hpp"

#include <vector>

namespace {

using namespace scf_side_test;

// One $restart line with the values expected after the call and whether the control file must
// change.
struct rdrest_case {
    std::string group; // $restart line, empty for none
    bool mo_dump;      // a file mo_dump in the working directory
    // A -5 in reuse or incore means the call left it alone, because the loop presets both to -5.
    std::int64_t irest, reuse, incore;
    bool rewritten;
};

TEST(Rdrest, RequestsAndTheirRewrite) {
    // The two parallel rows differ only in mo_dump: with the file irest becomes -1, without it 1.
    // Keywords that do not follow the name orvex, as in "grad twoint", make no request.
    const std::vector<rdrest_case> cases = {
        {"", false, 0, -5, -5, false},
        {"$restart\n", false, 0, -5, -5, false},
        {"$restart off\n", false, 0, -5, -5, false},
        {"$restart  orvex off\n", false, 0, -5, -5, false},
        {"$restart grad twoint\n", false, 0, -5, -5, false},
        {"$restart  orvex  twoint\n", false, 1, 1, 0, true},
        {"$restart orvex parallel\n", true, -1, -5, -5, true},
        {"$restart orvex parallel\n", false, 1, -5, -5, true},
    };
    for (const rdrest_case& c : cases) {
        workdir wd;
        const std::string control = "$title\nwater\n" + c.group + "$end\n";
        const qx::vcontrol kt = wd.control(control);
        // The file must exist before rdrest runs, since the parallel result depends on it.
        if (c.mo_dump) write_file("mo_dump", "x");
        // irest starts at 7, which no row expects, so an expected 0 also proves that the call
        // wrote it.
        std::int64_t irest = 7, reuse = -5, incore = -5;
        const std::string out =
            stdout_of([&] { qx::rdrest(irest, reuse, incore, "orvex", "control", qx::mpiparam{}, kt); });
        EXPECT_EQ(irest, c.irest) << c.group;
        EXPECT_EQ(reuse, c.reuse) << c.group;
        EXPECT_EQ(incore, c.incore) << c.group;
        const std::string after = read_file("control");
        // Without a request the call must print nothing and leave the control file identical byte
        // for byte.
        if (!c.rewritten) {
            EXPECT_EQ(out, "") << c.group;
            EXPECT_EQ(after, control) << c.group;
            continue;
        }
        EXPECT_TRUE(has(out, "\n   ----> a orvex RESTART run will be tried ! <----\n")) << out;
        // Compares two truth values: the message has to appear when reuse is 1 and be absent in
        // the parallel rows.
        EXPECT_EQ(has(out, "     2e integrals will be read from 2e integral file(s)\n"), c.reuse == 1) << out;
        EXPECT_TRUE(has(after, "$restart ")) << after;
        EXPECT_TRUE(has(after, " off")) << after;
        EXPECT_FALSE(has(after, "orvex")) << after;
        EXPECT_TRUE(has(after, "$title\nwater\n")) << after;
    }
}

TEST(Rdrest, TwointRequestIsSwitchedOffOnce) {
    workdir wd;
    const qx::vcontrol kt = wd.control("$restart  orvex  twoint\n$end\n");
    std::int64_t irest = 0, reuse = 0, incore = 1;
    const std::string out =
        stdout_of([&] { qx::rdrest(irest, reuse, incore, "orvex", "control", qx::mpiparam{}, kt); });
    // The message quotes the request with its two inner blanks, as it stood in the control file.
    EXPECT_EQ(out, "\n   ----> a orvex RESTART run will be tried ! <----\n"
                   "     2e integrals will be read from 2e integral file(s)\n"
                   "\n $restart flag 'orvex  twoint' will be switched off !\n\n");
    EXPECT_TRUE(has(read_file("control"), "$restart   off")) << read_file("control");
    // The next run finds the request off.
    const qx::vcontrol again = wd.control(read_file("control"));
    // Preset to a nonzero value so that the 0 below must come from the second call.
    irest = 5;
    EXPECT_EQ(stdout_of([&] { qx::rdrest(irest, reuse, incore, "orvex", "control", qx::mpiparam{}, again); }),
              "");
    EXPECT_EQ(irest, 0);
}

struct damp_case {
    const char* what;
    std::vector<double> charge;
    // Core electrons replaced by an ECP, one entry per atom, added to the charge to find the
    // element: 18 + 28 = 46 is palladium.
    std::vector<std::int64_t> core;
    std::int64_t iopen, ieht, icore;
    double expected;
};

TEST(Mkdamp, StartValueByStartKindSpinAndElements) {
    // The rows pin the range edges: 30 counts, while 48, 57 and 80 do not. A charge of 20.5 rounds
    // to 21 and counts.
    const std::vector<damp_case> cases = {
        {"EHT, iron", {6.0, 26.0, 1.0}, {0, 0, 0}, 0, 1, 0, 1.0},
        {"EHT, palladium with a 28-electron ECP", {18.0, 1.0}, {28, 0}, 0, 1, 0, 1.0},
        {"EHT, zinc counts", {30.0}, {0}, 0, 1, 0, 1.0},
        {"EHT, main group and cadmium", {8.0, 48.0, 1.0}, {0, 0, 0}, 0, 1, 0, 0.3},
        {"EHT, mercury does not count", {80.0}, {0}, 0, 1, 0, 0.3},
        {"EHT, a half rounds away from zero", {20.5}, {0}, 0, 1, 0, 1.0},
        {"EHT, lanthanum 57 is outside the ranges", {57.0}, {0}, 0, 1, 0, 0.3},
        {"no EHT start, iron", {26.0}, {0}, 0, 0, 0, 0.3},
        {"open shell, main group", {7.0, 8.0}, {0, 0}, 1, 1, 0, 1.0},
        {"closed shell, core guess", {7.0, 8.0}, {0, 0}, 0, 0, 1, 0.6},
        {"closed shell, read orbitals", {7.0, 8.0}, {0, 0}, 0, 0, 0, 0.3},
    };
    for (const damp_case& c : cases) {
        // Reset for each row, so an expected 0.3 means the start value survived, and 0.6 or 1.0
        // that it was raised.
        double damp = 0.3;
        qx::mkdamp(damp, c.charge, c.core, std::int64_t(c.charge.size()), c.iopen, c.ieht, c.icore);
        EXPECT_EQ(damp, c.expected) << c.what;
    }
}

} // namespace
