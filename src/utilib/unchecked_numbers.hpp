#pragma once
// The word readers without a domain. Only the reading layer itself calls them, inside the functions that
// check what they read (the word readers with a domain, the domain checks, the keyword table); every
// other reader goes through those, so that no number reaches a calculation unchecked.
#include <cstdint>
#include <string>

namespace qx::detail {

void rdebbs_unchecked(std::string& text, std::int64_t nominal, std::int64_t iint, std::int64_t ireal,
                      std::int64_t ichar, std::int64_t& nlen, std::int64_t& ival, double& rval, std::string& cval);
void rdintg_unchecked(std::string& text, std::int64_t& ival, std::int64_t flag, std::int64_t& nlen);
void rdreal_unchecked(std::string& text, double& rval, std::int64_t flag, std::int64_t& nlen);

} // namespace qx::detail
