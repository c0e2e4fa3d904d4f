// The $embed reader: the layout, a group moved into its own file, and the stops on bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "crystlib/embed_input.hpp"
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"

namespace {

using testing::HasSubstr;

// The lines between a group's "$embed" line and its end, kept apart so that one test can put them
// straight into control and another into a second file. The charges +1 and -1 sum to zero, because
// content that is not neutral stops the reader. The line starting with # stands between two
// sections and must add nothing to the counts or the values. Cluster lines carry a label and a
// position but no charge.
const std::string nacl_body = "  periodic 3\n"
                              "  cell\n"
                              "    10.0 10.0 10.0 90 90 90\n"
                              "# the rock-salt motif\n"
                              "  content\n"
                              "    Na  0.0 0.0 0.0  1.0\n"
                              "    Cl  5.0 0.0 0.0 -1.0\n"
                              "  end\n"
                              "  cluster\n"
                              "    Na 0.0 0.0 0.0\n"
                              "  end\n";

// Reads the group in the two passes the reader needs: rdembdim counts, then rdembed takes those
// counts and reads the values from the same control file. Both layout tests end here, so an inline
// group and a referenced one must give identical results. The caller has to write its files first.
void check_nacl(const std::string& control) {
    std::ostringstream out;
    const qx::embed_dims d = qx::rdembdim(control, out);
    EXPECT_EQ(d.nper, 3);
    EXPECT_EQ(d.ncontent, 2);
    EXPECT_EQ(d.ncluster, 1);
    // The spaces belong to the expected text, so a change in the width of the printed count fails
    // here too.
    EXPECT_THAT(out.str(), HasSubstr("point charges in the cell      2"));
    const qx::embed_data e = qx::rdembed(control, d);
    EXPECT_EQ(e.cell, (std::array<double, 6>{10, 10, 10, 90, 90, 90}));
    // Labels come back padded with blanks to ten characters, so a comparison with plain "Na" would
    // fail.
    EXPECT_EQ(e.labels, (std::vector<std::string>{"Na        ", "Cl        "}));
    EXPECT_EQ(e.charges, (std::vector<double>{1.0, -1.0}));
    // Coordinates lie flat, three to a site: the second site starts at index 3, which holds the 5
    // of Cl. The charge, last on the input line, goes to its own array.
    EXPECT_EQ(e.content, (std::vector<double>{0, 0, 0, 5, 0, 0}));
    EXPECT_EQ(e.cluster, (std::vector<double>{0, 0, 0}));
}

TEST(EmbedInput, ReadsPeriodicityCellContentAndCluster) {
    const qx_test::scratch_dir d;
    // Groups stand before and after $embed, so the reader has to find its start and leave the
    // $coord atom out of the cluster.
    qx_test::write_file("control", "$title\n$embed\n" + nacl_body + "$coord\n 0 0 0 na\n$end\n");
    check_nacl("control");
}

TEST(EmbedInput, FollowsTheFileReferenceOfTheGroupLine) {
    const qx_test::scratch_dir d;
    // Control holds no data of the group here. Both passes still get the name "control", so each
    // has to follow the reference by itself.
    qx_test::write_file("control", "$title\n$embed file=embedding\n$end\n");
    qx_test::write_file("embedding", "$embed\n" + nacl_body + "$end\n");
    check_nacl("control");
}

// The values of a line as list-directed input takes them: repeats, null values (the earlier value or 0
// stands) and a closing slash.
TEST(EmbedInput, ReadsTheListForms) {
    // Each row gives a cell line and a first site line with the values expected from them. "3*10.0
    // 3*90" expands to three edges of 10 and three angles of 90; in "0.5,,0.5" the empty middle
    // place leaves y at 0; words after a slash are not read.
    const struct {
        const char* cell;
        const char* site;
        std::array<double, 6> cell_read;
        std::vector<double> content_read;
    } cases[] = {
        {"3*10.0 3*90", "Na 3*0.0 1.0", {10, 10, 10, 90, 90, 90}, {0, 0, 0}},
        {"10.0,10.0,10.0,90,90,90/", "Na 0.5,,0.5 1.0", {10, 10, 10, 90, 90, 90}, {0.5, 0, 0.5}},
        {"8 9 10 90 90 90 / trailing words", "Na 0.5 0.5 0.5 1.0/", {8, 9, 10, 90, 90, 90}, {0.5, 0.5, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const qx_test::scratch_dir d;
        // The fixed Cl site with charge -1 balances the 1.0 of each row's site, so the neutrality
        // stop stays out of the way. The cluster line "2*0 0" tries a repeat in that section as
        // well.
        qx_test::write_file("control", std::string("$embed\n periodic 3\n cell\n ") + c.cell + "\n content\n " +
                                           c.site + "\n Cl 5 0 0 -1\n end\n cluster\n Na 2*0 0\n end\n$end\n");
        std::ostringstream out;
        const qx::embed_data e = qx::rdembed("control", qx::rdembdim("control", out));
        EXPECT_EQ(e.cell, c.cell_read);
        // Content holds six numbers, and the row describes just the first three; the rest belong
        // to the fixed Cl site.
        EXPECT_EQ(std::vector<double>(e.content.begin(), e.content.begin() + 3), c.content_read);
        EXPECT_EQ(e.charges, (std::vector<double>{1.0, -1.0}));
        EXPECT_EQ(e.cluster, (std::vector<double>{0, 0, 0}));
    }
}

// The body goes between "$embed" and "$end". The message need only occur somewhere in the stop's
// text, so a row can give just its telling part.
struct stop_case {
    const char* body;
    const char* message;
};
class EmbedStops : public testing::TestWithParam<stop_case> {};
TEST_P(EmbedStops, BadInputStopsWithItsMessage) {
    const qx_test::scratch_dir d;
    qx_test::write_file("control", std::string("$embed\n") + GetParam().body + "$end\n");
    // Both passes run inside the capture, so a row passes whichever of them stops; the test does
    // not fix where a check is made.
    const std::string what = qxtest::fatal_text([] {
        std::ostringstream out;
        const auto dims = qx::rdembdim("control", out);
        qx::rdembed("control", dims);
    });
    EXPECT_THAT(what, HasSubstr(GetParam().message));
}
// Some rows also settle which message wins. "periodic 0" comes with a lone charge of 1, yet the
// periodicity is what must be reported. 1e300 is a finite double and fails the upper bound of an
// edge, while 1e999 overflows and is reported as not finite. Three angles of 120 pass one by one,
// but they sum to 360, which closes no cell.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbedStops,
    testing::Values(stop_case{"cell\n 8 8 8 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n", "Invalid periodicity"},
                    stop_case{"periodic 4\ncell\n 8 8 8 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n",
                              "Invalid periodicity"},
                    stop_case{"periodic 0\ncell\n 8 8 8 90 90 90\ncontent\nA 0 0 0 1\nend\n", "Invalid periodicity"},
                    stop_case{"periodic 2\ncell\n 8 8 8 90 90 90\ncontent\nend\ncluster\nX 0 0 0\nend\n",
                              "Number of point charges = 0"},
                    stop_case{"periodic 3\ncell\n 8 8 8 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -0.5\nend\n",
                              "The system is not charge neutral"},
                    stop_case{"periodic 3\ncell\n 8 8 8 90 90 90\ncontent\nA 0 0 one 1\nend\n",
                              "cannot read the line \"A 0 0 one 1\""},
                    stop_case{"periodic 3\ncell\n 8 8 8 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\n",
                              "\"content\" without its \"end\" line"},
                    // edges and angles outside their domain, named with the line
                    stop_case{"periodic 3\ncell\n 8 8 -8 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n",
                              "$embed in control, line \"8 8 -8 90 90 90\": c \"-8\" is outside 0 < c <= 99999.9999"},
                    stop_case{"periodic 3\ncell\n 8 1e300 8 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n",
                              "b \"1e300\" is outside 0 < b <= 99999.9999"},
                    stop_case{"periodic 3\ncell\n 8 8 8 0 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n",
                              "alpha \"0\" is outside 0 < alpha < 180"},
                    // angles each inside, together no cell
                    stop_case{"periodic 3\ncell\n 8 8 8 120 120 120\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n",
                              "invalid cell parameters"},
                    stop_case{"periodic 3\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n", "cell parameters missing"},
                    // a null value leaves an edge of 0; a repeat shows the word it repeats
                    stop_case{"periodic 3\ncell\n 8,,8 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n",
                              "$embed in control, line \"8,,8 90 90 90\": b \"0\" is outside 0 < b <= 99999.9999"},
                    stop_case{"periodic 3\ncell\n 8 8 8 3*200\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n",
                              "$embed in control, line \"8 8 8 3*200\": alpha \"200\" is outside 0 < alpha < 180"},
                    // numbers that are no finite ones, named with the file and the line
                    stop_case{"periodic 3\ncell\n 8 8 inf 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n",
                              "$embed in control, line \"8 8 inf 90 90 90\": c \"inf\" is not a finite number"},
                    stop_case{"periodic 3\ncell\n 8 8 8 90 90 90\ncontent\nA 0 0 0 nan\nB 4 0 0 -1\nend\n",
                              "$embed in control, line \"A 0 0 0 nan\": \"nan\" is not a finite number"},
                    stop_case{"periodic 3\ncell\n 8 8 8 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n"
                              "cluster\nA 0 1e999 0\nend\n",
                              "$embed in control, line \"A 0 1e999 0\": \"1e999\" is not a finite number"},
                    // an integer field that meets a word that is no integer: the reader's own stop
                    stop_case{"periodic=nan\ncell\n 8 8 8 90 90 90\ncontent\nA 0 0 0 1\nB 4 0 0 -1\nend\n",
                              "$embed: cannot read the line \"periodic=nan\""}));

} // namespace
