/* The built files under check, as named on the command line. */
#pragma once

#include <string>
#include <vector>

struct CheckedFiles {
    std::string exe;
    /* The compiled C++ sources of the program. */
    std::vector<std::string> objects;
    /* The compiled sources of the exe's start-up runtime. */
    std::vector<std::string> startupObjects;
    /* An object compiled with the program's options; see hardening_test.cpp. */
    std::string fortifyProbe;
};

const CheckedFiles &Checked();
