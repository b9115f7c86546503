// TesselFTPSrv: the FTP server program.
#include <cstdio>
#include <string>
#include <vector>

#include "server/Program.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tessel::server::RunProgram(args);
}
