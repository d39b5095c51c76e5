// Addresses a server listens on and its clients come from: read from
// "ADDR:PORT" ("127.0.0.1:8420", "[::1]:8420"), told as text, and whether
// they are the machine's own (loopback).
#pragma once

#include <cstdint>
#include <string>

struct sockaddr;

namespace talvorin {

struct SocketAddress {
    alignas(8) unsigned char bytes[128] = {};  // a sockaddr of its family
    unsigned length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(bytes); }
};

// "ADDR:PORT" with an IPv4 address or an IPv6 one in brackets; false when it
// does not read as one.
bool ReadSocketAddress(const std::string& text, SocketAddress& address);

// Whether the address is a loopback one (127.0.0.0/8, ::1).
bool IsLoopback(const SocketAddress& address);

// The address without its port ("127.0.0.1", "::1"), for the audit; "?" for a
// family other than IPv4 and IPv6.
std::string DescribeHost(const sockaddr* address);

// The port of an address, 0 for other families.
uint16_t PortOf(const SocketAddress& address);

}  // namespace talvorin
