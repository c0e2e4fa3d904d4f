#pragma once
// The perception driver and the text call layer in front of it.
#include <string>

namespace qx::px {

constexpr int build_number = 4111;
constexpr int result_capacity = 20000;

// One perception request in the fixed-length fields of the driver.
struct perception_request {
    int nat = -99;
    double xyzin[3][1400] = {};
    int ichgin = 99;
    int ierr = 0;
    std::string errtext; // 300
    int ianin[1400] = {};
    std::string ucode;   // 12
    std::string inptext; // 500
    double westim = 0.0;
    std::string usmiles;   // 500
    std::string strezchir; // 500
    int mode = 0;
    std::string result; // result capacity
};

void px_perception(perception_request& r);

// The reset at the start of every call: global records, option string and reading flags.
void reset_call_records(int ichgin);

// Text call layer: runs one request and copies the field the mode asks for into `result`
// (never more than capacity - 1 bytes, so the caller's zero fill terminates it).
// Calls are serialised: the library's records are process-global.
void px_fwrapper(const char* input, int input_length, char* result, int capacity, int mode);

} // namespace qx::px
