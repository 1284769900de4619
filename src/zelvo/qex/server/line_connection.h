// TCP sockets of the QEX server: TCPSocket holds a socket with an address and a port, Listener accepts
// clients, and Connection reads newline-terminated lines and writes text. A read is an alertable wait: timers
// set by the reading thread (AlertableTimer, the heartbeat) run their callbacks during it and the read goes
// on. Close may be called from any thread: it shuts the socket down, which ends a read or accept in progress;
// the descriptor itself is released with the object, so no thread ever uses a reused descriptor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TCPSocket {
  public:
    TCPSocket(int socket, std::string address, uint16_t port);
    virtual ~TCPSocket();
    TCPSocket(const TCPSocket&) = delete;
    TCPSocket& operator=(const TCPSocket&) = delete;

    int GetSocket() const { return fd_; }
    std::string GetAddress() const { return address_; }
    uint16_t GetPort() const { return port_; }
    bool IsValid() const { return fd_ >= 0 && !closed_.load(); }
    void Close();

  protected:
    int fd_;
    std::atomic<bool> closed_{false};
    std::string address_;
    uint16_t port_;
};

class Connection : public TCPSocket {
  public:
    // The longest line taken; a longer one closes the connection.
    static constexpr size_t kMaxLineBytes = 1024 * 1024;
    // Bytes asked for by one read.
    static constexpr size_t kReadChunk = 512;

    Connection(int socket, std::string address, uint16_t port);
    // First word of the connection's traces.
    virtual const char* GetName() const { return "QEX"; }

    // One receive of at most size bytes → true with *count > 0; false (traced) when the peer closed the
    // connection, the socket was closed, or the receive failed.
    bool Read(char* buffer, size_t size, size_t* count);
    // The next line without its "\n" (a "\r" before it stays) → false when the connection failed or closed,
    // or the line grew past kMaxLineBytes (then the connection is closed, traced).
    bool ReadLine(std::string* line);
    // Sends every byte of text (several sends when needed) → false (traced) when the socket is closed or a
    // send fails.
    bool Write(const std::string& text);
    bool HasBufferedInput() const { return !pending_.empty(); }

  private:
    std::string pending_;
};

class Listener : public TCPSocket {
  public:
    using TCPSocket::TCPSocket;
    // Binds the socket to the address (IPv4 dotted text or a host name) and port and listens → "" when it
    // worked, else the error text of the step that failed ("bind: ...", "listen: ...").
    std::string BindAndListen(int backlog);
    // The port actually bound (the configured one, or the one the system chose for port 0).
    uint16_t BoundPort() const;
    // Waits for a client → the connection (and an empty *error), or null with the error text of "accept"
    // (also when the listener was closed meanwhile).
    std::shared_ptr<Connection> Accept(std::string* error);
};

// "what: <system text of errno>" of the last failure; "UNKNOWN" when what is null.
std::string FormatSocketError(const char* what);
std::string FormatSocketError(const char* what, int code);

// A TCP stream socket (IPv4), or -1.
int CreateStreamSocket();
