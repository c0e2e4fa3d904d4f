// Console test entry: px_cwrapper filename/SMILES mode
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pxlib/px_perception.hpp"

int main(int argc, char** argv) {
    std::vector<char> buffer(qx::px::result_capacity, '\0');
    if (argc < 3) {
        std::printf("\nUSAGE: px_cwrapper filename/SMILES mode\n");
        const char* name = argc > 0 ? argv[0] : "px_cwrapper";
        qx::px::px_fwrapper(name, static_cast<int>(std::strlen(name)), buffer.data(), qx::px::result_capacity,
                            0);
    } else {
        qx::px::px_fwrapper(argv[1], static_cast<int>(std::strlen(argv[1])), buffer.data(),
                            qx::px::result_capacity, std::atoi(argv[2]));
    }
    std::fputs(buffer.data(), stdout);
    return 0;
}
