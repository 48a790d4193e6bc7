// zvtestserver: serves a folder with the file-sharing server's interface, for the demo and for
// trying the client by hand.

#include <iostream>

#include "testserver/TestServer.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::cerr << "zvtestserver: not ready yet\n";
    return 2;
}
