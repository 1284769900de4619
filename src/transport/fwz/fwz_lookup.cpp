/*
 * Turns a host and a service or port into an IPv4 socket address. Both address calls check that
 * the library is started and that their pointers are set, then take the host as a dotted address
 * or hand it to FwzDnsLookup, which runs the installed name query with retries. The query is a
 * shared atomic function pointer, so it can be swapped while lookups run. The caller's address is
 * written after the last step has succeeded, so a failed call leaves it as it was.
 */
#include "transport/fwz/fwz_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/runtime/fwz_clock.h"

namespace {

// The code chosen for a getaddrinfo failure decides about retries: EAI_AGAIN gives 9002 and
// EAI_FAIL gives 9852, both in Transient's list, while a failure without its own mapping ends the
// lookup as a name error. The first entry of the asked family wins.
uint32_t SystemNameQuery(const char* name, int family, FwzLookupAddress* out) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &list);
    if (rc == EAI_AGAIN) return FWZ_DNS_TRY_AGAIN;
    if (rc == EAI_NONAME) return FWZ_DNS_NAME_ERROR;
#ifdef EAI_NODATA
    if (rc == EAI_NODATA) return FWZ_DNS_NO_RECORDS;
#endif
    if (rc == EAI_FAIL) return FWZ_DNS_SERVER_FAILURE;
    if (rc != 0) return FWZ_DNS_NAME_ERROR;
    uint32_t result = FWZ_DNS_NO_RECORDS;
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && family == AF_INET) {
            out->family = FWZ_FAMILY_IPV4;
            std::memcpy(out->address, &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
            result = 0;
            break;
        }
        if (entry->ai_family == AF_INET6 && family == AF_INET6) {
            out->family = FWZ_FAMILY_IPV6;
            std::memcpy(out->address, &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
            result = 0;
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

std::atomic<FwzNameQuery> nameQuery{&SystemNameQuery};

bool Transient(uint32_t error) {
    switch (error) {
        case 1460:
        case 9002:
        case 9005:
        case 9554:
        case 9713:
        case 9852:
            return true;
        default:
            return false;
    }
}

// Port of a service: a known service name, else decimal digits (empty: 0) → 0, or 0xE1030008.
uint32_t ServicePort(const char* service, uint16_t* port) {
    // The service database is asked first, with a null protocol so that an entry of any protocol
    // matches. A failed query, too small a buffer included, falls through to the digits.
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    if (getservbyname_r(service, nullptr, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        *port = static_cast<uint16_t>(found->s_port);  // already in network order
        return 0;
    }
    uint32_t value = 0;
    for (const char* c = service; *c; ++c) {
        if (*c < '0' || *c > '9') return FWZ_E_BAD_SERVICE;
        // The sum cannot overflow: value is at most 65535 before a step, so the result stays below
        // 655360. For "65536" the fifth digit makes 6553 * 10 + 6, which is refused.
        value = value * 10 + static_cast<uint32_t>(*c - '0');
        // A number beyond the port range is refused instead of wrapping to another port.
        if (value > 65535) return FWZ_E_BAD_SERVICE;
    }
    *port = htons(static_cast<uint16_t>(value));
    return 0;
}

uint32_t HostAddress(const char* host, in_addr* address) {
    // inet_pton gives 1 for a complete dotted address; any other text is looked up as a name.
    if (inet_pton(AF_INET, host, address) == 1) return 0;
    FwzLookupAddress found;
    uint32_t error = FwzDnsLookup(host, &found, FWZ_FAMILY_IPV4);
    if (error != 0) return error;
    std::memcpy(address, found.address, 4);
    return 0;
}

uint32_t Done(uint32_t result) {
    return FwzSetLastError(result);
}

}  // namespace

void FwzSetNameQuery(FwzNameQuery query) {
    // Null puts the system query back, so FwzDnsLookup never loads a null pointer.
    nameQuery.store(query ? query : &SystemNameQuery);
}

uint32_t FwzDnsLookup(const char* name, FwzLookupAddress* out, int family) {
    std::string queryName = name;
    if (queryName == "localhost" || queryName == ".") {
        char computer[256] = {};
        if (gethostname(computer, sizeof computer) != 0) return static_cast<uint32_t>(errno);
        computer[15] = '\0';  // a computer name has at most 15 characters
        queryName = computer;
    }
    uint32_t error = 0;
    // At most 20 queries with 19 sleeps of 200 ms between them, so a name that stays transient
    // costs 3.8 seconds of sleep on top of the queries. The pointer is loaded again for each try.
    for (int attempt = 1; attempt <= 20; ++attempt) {
        error = nameQuery.load()(queryName.c_str(), family == FWZ_FAMILY_IPV6 ? AF_INET6 : AF_INET, out);
        if (error == 0) return 0;
        if (!Transient(error) || attempt == 20) break;
        FWZ_TRACE_D("Retrying DNSQuery for (%s) due to Error(%d)", queryName.c_str(),
                    static_cast<int>(error));
        FwzSleep(200);
    }
    FWZ_TRACE_D("Failed DNSQuery for (%s) due to Error(%d)", queryName.c_str(), static_cast<int>(error));
    return FwzSetLastError(error);
}

uint32_t FWZGetAddress(const char* host, const char* service, sockaddr_in* address) {
    if (!FwzStarted()) return Done(FWZ_E_NOT_STARTED);
    if (host == nullptr || service == nullptr || address == nullptr) return Done(FWZ_ERROR_BAD_ARGUMENTS);
    sockaddr_in result{};
    // The host is resolved before the service is read, so an unknown name is reported ahead of a
    // bad service.
    uint32_t error = HostAddress(host, &result.sin_addr);
    if (error != 0) return Done(error);
    uint16_t port = 0;
    error = ServicePort(service, &port);
    if (error != 0) return Done(error);
    result.sin_family = AF_INET;
    result.sin_port = port;
    *address = result;
    return Done(0);
}

uint32_t FWZGetAddressPort(const char* host, uint16_t port, sockaddr_in* address) {
    if (!FwzStarted()) return Done(FWZ_E_NOT_STARTED);
    if (host == nullptr || address == nullptr) return Done(FWZ_ERROR_BAD_ARGUMENTS);
    sockaddr_in result{};
    uint32_t error = HostAddress(host, &result.sin_addr);
    if (error != 0) return Done(error);
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    *address = result;
    return Done(0);
}
