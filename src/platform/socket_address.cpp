// Reading and telling IPv4 and IPv6 socket addresses.
#include "platform/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace talvorin {

// The address is built in a local structure and copied out only once it has parsed, so after a
// false return `address` is empty: length 0 and no family.
bool ReadSocketAddress(const std::string& text, SocketAddress& address)
{
    address = SocketAddress();
    // The last colon parts host from port, since an IPv6 host has colons itself: "[::1]:8420"
    // gives "[::1]" and "8420".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return false;
    const std::string port_text = text.substr(colon + 1);
    // Digits alone, five at most, keep std::stoul from throwing; 99999 still gets through here and
    // is refused by the range check.
    if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long port = std::stoul(port_text);
    if (port > 65535) return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        sockaddr_in6 six{};
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &six.sin6_addr) != 1) return false;
        std::memcpy(address.bytes, &six, sizeof six);
        address.length = sizeof six;
        return true;
    }
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_port = htons(static_cast<uint16_t>(port));
    // An IPv6 address without brackets ends up here and is refused: "::1:8420" leaves the host
    // "::1", which is not IPv4. So is an empty host.
    if (inet_pton(AF_INET, host.c_str(), &four.sin_addr) != 1) return false;
    std::memcpy(address.bytes, &four, sizeof four);
    address.length = sizeof four;
    return true;
}

bool IsLoopback(const SocketAddress& address)
{
    const auto* any = reinterpret_cast<const sockaddr*>(address.bytes);
    if (any->sa_family == AF_INET) {
        const auto* four = reinterpret_cast<const sockaddr_in*>(address.bytes);
        return (ntohl(four->sin_addr.s_addr) >> 24) == 127;
    }
    if (any->sa_family == AF_INET6) {
        const auto* six = reinterpret_cast<const sockaddr_in6*>(address.bytes);
        return IN6_IS_ADDR_LOOPBACK(&six->sin6_addr);
    }
    return false;
}

std::string DescribeHost(const sockaddr* address)
{
    // Sized for the longest IPv6 text with its terminator, so IPv4 fits too.
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr) return "?";
    if (address->sa_family == AF_INET) {
        const auto* four = reinterpret_cast<const sockaddr_in*>(address);
        if (inet_ntop(AF_INET, &four->sin_addr, text, sizeof text) != nullptr) return text;
    } else if (address->sa_family == AF_INET6) {
        const auto* six = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text) != nullptr) return text;
    }
    return "?";
}

uint16_t PortOf(const SocketAddress& address)
{
    const auto* any = reinterpret_cast<const sockaddr*>(address.bytes);
    if (any->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address.bytes)->sin_port);
    if (any->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address.bytes)->sin6_port);
    return 0;
}

}  // namespace talvorin
