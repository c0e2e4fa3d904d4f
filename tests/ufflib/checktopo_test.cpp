// Interactive repair of hydrogen neighbours, answers given on a stream.
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "uff_stop_capture.hpp"
#include "ufflib/checktopo.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include <sstream>

namespace {

using namespace qx::uff;

// Neighbour lists by hand: atom numbers from 1, lists[i] the neighbours of atom i + 1.
topology with_lists(const std::vector<std::vector<std::int64_t>>& lists) {
    topology top;
    // Allocation comes first because the loop below writes counts and entries by index.
    allocate_topology(top, static_cast<std::int64_t>(lists.size()));
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // The count vector is indexed from 0, while a12() takes atom and slot from 1, hence the
        // shifts by one below.
        top.nxtnei12[i] = static_cast<std::int64_t>(lists[i].size());
        for (std::size_t m = 0; m < lists[i].size(); ++m)
            top.a12()(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(m + 1)) = lists[i][m];
    }
    return top;
}

// Reads only as many slots as the count for atom i states, so a shortened list compares equal
// whatever remains in the slots behind it.
std::vector<std::int64_t> list_of(topology& top, std::int64_t i) {
    std::vector<std::int64_t> v;
    for (std::int64_t m = 1; m <= top.nxtnei12[static_cast<std::size_t>(i - 1)]; ++m)
        v.push_back(top.a12()(i, m));
    return v;
}

// atoms: c1, c2, h3 (bonded to both), h4 (alone), c5 ... c7
const std::vector<std::string> labels = {"c", "c", "h", "h", "c", "c", "c"};
// Atom 1 names atom 3 but atom 3 does not name it back; only h3 with two entries and h4 with none
// raise a question.
const std::vector<std::vector<std::int64_t>> start = {{3}, {3, 5}, {2, 7}, {}, {2}, {}, {3}};

TEST(UffChecktopo, ChoosesOnePartner) {
    topology top = with_lists(start);
    // The blank line is no answer and brings the h3 question again; 7 then settles h3, and 1
    // becomes the partner of h4.
    std::istringstream in("\n   7\n  1\n");
    std::int64_t change = 0;
    const std::string out = qx_test::stdout_of([&] { change = checktopo(labels, top, in, std::cout); });
    // Both hydrogens were changed here and the result is still 1, so it does not count repairs.
    EXPECT_EQ(change, 1);
    EXPECT_EQ(list_of(top, 3), (std::vector<std::int64_t>{7}));
    EXPECT_EQ(list_of(top, 2), (std::vector<std::int64_t>{5})); // h3 left atom 2's list, 5 moved up
    EXPECT_EQ(list_of(top, 4), (std::vector<std::int64_t>{1}));
    // The new bond is entered on both sides: 4 is appended here after the 3 that was already
    // listed.
    EXPECT_EQ(list_of(top, 1), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(out, "h (Nr.     3) with     2 next neighbours ?\nNeighbour\n    2\n    7\n"
                   "Choose next neighbour ?\n(negative value then leave as it)\n"
                   "Choose next neighbour ?\n(negative value then leave as it)\n"
                   "h (Nr.     4) with     0 next neighbours ?\nEnter number of next neighbour ?\n");
}

TEST(UffChecktopo, LeaveEndAndAskAgain) {
    struct row {
        const char* answers;
        std::vector<std::int64_t> h3, h4;
        std::int64_t change;
    };
    // A negative answer leaves h3 with both neighbours, while 0 leaves h4 with none. In the last
    // row -1 passes h3, 4 is refused as h4 itself, and 6 is taken, giving change 1.
    const row rows[] = {
        {"-1\n0\n", {2, 7}, {}, 0},     // leave both
        {"-9\n", {2, 7}, {}, 0},        // end at once
        {"-1\n4\n6\n", {2, 7}, {6}, 1}, // a lone hydrogen's own number is asked again
    };
    for (const auto& r : rows) {
        // checktopo edits the lists in place, so each row starts from a new topology.
        topology top = with_lists(start);
        std::istringstream in(r.answers);
        std::int64_t change = 0;
        qx_test::stdout_of([&] { change = checktopo(labels, top, in, std::cout); });
        EXPECT_EQ(list_of(top, 3), r.h3) << r.answers;
        EXPECT_EQ(list_of(top, 4), r.h4) << r.answers;
        EXPECT_EQ(change, r.change) << r.answers;
    }
}

TEST(UffChecktopo, WrongAnswersStop) {
    const struct {
        const char* answers;
        // A leading -1 in an answer gets past h3, so that the second value is tested at the h4
        // question.
        const char* message;
    } rows[] = {
        {"5\n", "<checktopo> Error!\n"}, // not among the neighbours
        {"3\n", "<checktopo> Error!\n"}, // the hydrogen itself is no neighbour either
        {"x\n", "<checktopo> answer is not a number: x\n"},
        {"-1\nabc\n", "<checktopo> answer is not a number: abc\n"},
        {"-1\n8\n", "<UFF<-getnxt12<-checktopo> Invalid atom!\n atom nr. =    8 > natoms=    7\n"},
    };
    for (const auto& r : rows) {
        topology top = with_lists(start);
        std::istringstream in(r.answers);
        // The message is sought as a substring because the questions are written before the stop.
        EXPECT_NE(ufftest::stdout_of_stop([&] { checktopo(labels, top, in, std::cout); }).find(r.message),
                  std::string::npos)
            << r.answers;
    }
    // nothing doubtful: nothing written or read
    topology ok = with_lists({{2}, {1}});
    // The hydrogen has exactly one neighbour, which raises no question.
    std::istringstream none("");
    EXPECT_EQ(qx_test::stdout_of([&] { EXPECT_EQ(checktopo({"c", "h"}, ok, none, std::cout), 0); }), "");
}

} // namespace
