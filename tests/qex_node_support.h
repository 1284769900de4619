// What the node tests of Zelvo publishing share: a free loopback port for a side's QEX listener, and the
// registry lines that make a side listen on its ports.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace qex_node_support {

// Whether a loopback port can be bound now.
inline bool LoopbackPortBindable(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// A loopback port free at the time of asking (0 when none could be had), never one handed out before in
// this process. It lies below the range the kernel gives connecting sockets: a port from that range could
// be taken by one of the node's own connections before the process told of it binds it. It is drawn at
// random, so that tests running side by side seldom draw the same one.
inline int FreeLoopbackPort() {
    int ephemeralLow = 32768;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> ephemeralLow;
    constexpr int kLowest = 10000;
    const int highest = ephemeralLow > kLowest + 1000 ? ephemeralLow - 1 : 65535;
    static std::mutex lock;
    static std::set<int> handedOut;
    static std::mt19937 random(std::random_device{}());
    std::lock_guard<std::mutex> guard(lock);
    std::uniform_int_distribution<int> draw(kLowest, highest);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int port = draw(random);
        if (handedOut.count(port) != 0 || !LoopbackPortBindable(port)) continue;
        handedOut.insert(port);
        return port;
    }
    return 0;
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
