// The plain TCP relay of the benchmarks: this process writes length-prefixed frames to a relay process that
// copies its input to a reader process, which takes the frames apart and acknowledges each batch through a
// pipe: the same two hops as a message through the simulated XRB node, with nothing but the copies.
#pragma once

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/byte_order.h"

namespace tcp_relay {

using Clock = std::chrono::steady_clock;

// A connected loopback TCP pair (no Nagle delay on either end) → true.
inline bool TcpPair(int* from, int* to) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) close(listener);
        return false;
    }
    *from = socket(AF_INET, SOCK_STREAM, 0);
    const bool connected =
        *from >= 0 && connect(*from, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    *to = connected ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    if (*to < 0) return false;
    const int on = 1;
    setsockopt(*from, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(*to, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

inline bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The relay and the reader run in processes of their own, forked while this process has threads: they only
// make system calls on buffers made before the fork.
[[noreturn]] inline void RelayMain(int in, int out, uint8_t* buffer, size_t size) {
    for (;;) {
        const ssize_t n = read(in, buffer, size);
        if (n <= 0 || !WriteAll(out, buffer, static_cast<size_t>(n))) _exit(0);
    }
}

// Reads batches: a 4-byte frame count, then that many frames of a 4-byte length and as many bytes; answers
// each batch with one byte on `ack`.
[[noreturn]] inline void ReaderMain(int in, int ack, uint8_t* buffer, size_t size) {
    uint8_t word[4];
    int wordHave = 0;
    size_t skip = 0;    // body bytes of the frame in hand still to come
    uint32_t left = 0;  // frames of the batch still to come
    bool inBatch = false;
    const uint8_t done = 1;
    for (;;) {
        const ssize_t n = read(in, buffer, size);
        if (n <= 0) _exit(0);
        const uint8_t* p = buffer;
        const uint8_t* end = buffer + n;
        while (p < end) {
            if (skip > 0) {
                const size_t step = std::min(skip, static_cast<size_t>(end - p));
                p += step;
                skip -= step;
                if (skip == 0 && --left == 0) {
                    inBatch = false;
                    if (!WriteAll(ack, &done, 1)) _exit(0);
                }
                continue;
            }
            word[wordHave++] = *p++;
            if (wordHave < 4) continue;
            wordHave = 0;
            const uint32_t value = platform::LoadU32(word);
            if (!inBatch) {
                left = value;
                inBatch = value > 0;
                if (value == 0 && !WriteAll(ack, &done, 1)) _exit(0);
            } else if (value > 0) {
                skip = value;
            } else if (--left == 0) {
                inBatch = false;
                if (!WriteAll(ack, &done, 1)) _exit(0);
            }
        }
    }
}

struct TcpRelay {
    int send = -1;
    int ack = -1;
    pid_t relay = -1;
    pid_t reader = -1;
    std::vector<uint8_t> relayBuffer = std::vector<uint8_t>(65536);
    std::vector<uint8_t> readerBuffer = std::vector<uint8_t>(1 << 20);

    bool Start() {
        int relayIn = -1, relayOut = -1, readerIn = -1, acks[2] = {-1, -1};
        if (!TcpPair(&send, &relayIn) || !TcpPair(&relayOut, &readerIn) || pipe(acks) != 0) return false;
        relay = fork();
        if (relay == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            RelayMain(relayIn, relayOut, relayBuffer.data(), relayBuffer.size());
        }
        reader = fork();
        if (reader == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            ReaderMain(readerIn, acks[1], readerBuffer.data(), readerBuffer.size());
        }
        close(relayIn);
        close(relayOut);
        close(readerIn);
        close(acks[1]);
        ack = acks[0];
        return relay > 0 && reader > 0;
    }
    // `count` frames of `size` bytes (the length word included), each in one write, until the reader has
    // them all → seconds, or a negative value on failure.
    double Stream(int count, uint32_t size) {
        std::vector<uint8_t> frame(size, 0xA5);
        platform::StoreU32(frame.data(), size - 4);
        uint8_t head[4];
        platform::StoreU32(head, static_cast<uint32_t>(count));
        const auto start = Clock::now();
        if (!WriteAll(send, head, sizeof head)) return -1;
        for (int i = 0; i < count; ++i)
            if (!WriteAll(send, frame.data(), frame.size())) return -1;
        uint8_t done = 0;
        if (read(ack, &done, 1) != 1) return -1;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    ~TcpRelay() {
        if (send >= 0) close(send);
        if (ack >= 0) close(ack);
        for (pid_t pid : {relay, reader}) {
            if (pid <= 0) continue;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace tcp_relay
