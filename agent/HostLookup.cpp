/*
 * Turns a host name into four address bytes and those bytes into dotted text; the session thread
 * chains the two for the sync link's host before each connection attempt.
 */
#include "agent/HostLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

bool ResolveHostIPv4(const char* name, std::uint8_t address[4]) {
    if (name == nullptr || *name == '\0' || address == nullptr) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) {
        return false;
    }
    bool found = false;
    for (const addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr != nullptr &&
            ai->ai_addrlen >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
            sockaddr_in in{};
            std::memcpy(&in, ai->ai_addr, sizeof in);
            std::memcpy(address, &in.sin_addr.s_addr, 4);  // network order = first byte first
            found = true;
            break;
        }
    }
    // The loop leaves by break, not return, so the list is freed whether or not an address was
    // found.
    freeaddrinfo(result);
    return found;
}

std::string FormatDottedAddress(const std::uint8_t address[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    return text;
}
