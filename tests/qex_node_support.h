// What the node tests of Zelvo publishing share: a free loopback port for a side's QEX listener, and the
// registry lines that make a side listen on its ports.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace qex_node_support {

// A loopback port free at the time of asking (0 when none could be had).
inline int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Appends to the machine's registry file the QEX listener of a side on 127.0.0.1: `port` for Zelvo clients,
// `wujPort` for the WUJ relay.
inline bool AppendQexListener(const std::string& machine, const char* base, int port, int wujPort) {
    std::ofstream out(machine + "/registry.reg", std::ios::app);
    out << "[SOFTWARE\\Velmora Systems, Inc.\\" << base << "\\QEX\\CurrentVersion]\n";
    out << "\"ListeningAddress\"=sz:\"127.0.0.1\"\n";
    out << "\"ListeningPort\"=sz:\"" << port << "\"\n";
    out << "\"WUJListeningPort\"=sz:\"" << wujPort << "\"\n";
    return static_cast<bool>(out);
}

}  // namespace qex_node_support
