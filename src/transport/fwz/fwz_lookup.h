// Name lookup of the FWZ library: host names and services to IPv4 socket addresses for FWZGetAddress and
// FWZGetAddressPort, with a name query that is retried on transient errors.
#pragma once

#include <netinet/in.h>

#include <cstdint>

constexpr int FWZ_FAMILY_IPV4 = AF_INET;
constexpr int FWZ_FAMILY_IPV6 = AF_INET6;

// Lookup errors (the Windows DNS and socket codes).
constexpr uint32_t FWZ_DNS_TRY_AGAIN = 9002;       // server failure: transient, retried
constexpr uint32_t FWZ_DNS_NAME_ERROR = 9003;      // no such name
constexpr uint32_t FWZ_DNS_NO_RECORDS = 9501;      // an answer without any address
constexpr uint32_t FWZ_DNS_SERVER_FAILURE = 9852;  // transient, retried

struct FwzLookupAddress {
    int family = 0;         // FWZ_FAMILY_IPV4 or FWZ_FAMILY_IPV6
    uint8_t address[16]{};  // 4 bytes for IPv4
};

// Resolves a name (no local host-file special cases other than "localhost" and ".", which ask for this
// computer's own name) → 0 and the first address of the family, or an error.
uint32_t FwzDnsLookup(const char* name, FwzLookupAddress* out, int family);

// The name query itself: 0 and the address, or one of the errors above. Replaceable for tests.
using FwzNameQuery = uint32_t (*)(const char* name, int family, FwzLookupAddress* out);
void FwzSetNameQuery(FwzNameQuery query);
