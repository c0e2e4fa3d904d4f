// Every family's declared quantities, walked: each default lies inside its domain, and each edge of a
// domain and of what its field takes is written through the field and read back inside the domain. A
// family adds its list as one row here; a family above orvexlib's layer adds the same test, with its own
// row, in its own test folder.
#include "orvexlib/quantity_list.hpp"
#include "utilmod/quantity_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const struct {
    const char* family;
    qx::quantity_list list;
} families[] = {
    {"utilmod", qx::utilmod_quantities},
    {"orvexlib", qx::orvexlib_quantities},
};

TEST(QuantityLists, EveryDefaultAndEdgeIsWrittenAndReadBackInItsDomain) {
    for (const auto& f : families) EXPECT_EQ(qx::declaration_faults(f.list), std::vector<std::string>{}) << f.family;
}

} // namespace
