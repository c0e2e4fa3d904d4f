// The quantities of the analysis families, walked as every family's declarations are: each default lies
// inside its domain, and each edge of a domain and of what its field takes is written through the field
// and read back inside the domain.
#include "anelixlib/quantity_list.hpp"
#include "lmolib/quantity_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const struct {
    const char* family;
    qx::quantity_list list;
} families[] = {
    {"anelixlib", qx::anelixlib_quantities},
    {"lmolib", qx::lmolib_quantities},
};

TEST(QuantityLists, EveryDefaultAndEdgeIsWrittenAndReadBackInItsDomain) {
    for (const auto& f : families)
        EXPECT_EQ(qx::declaration_faults(f.list), std::vector<std::string>{}) << f.family;
}

} // namespace
