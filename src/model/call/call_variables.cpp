// The ten peripheral call variables of a call: who may write them (the peripheral, the router, CTI
// clients) and how the exchange form is read, filled and merged between calls.

#include <cstring>
#include <string>

#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/bindata.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/peripheral/peripheral.h"

namespace {

// These values are the cases 1 and 3 of VariableSourceName. Only these two writers contest a
// variable; sources 0 and 2 are never held back by the CTI map.
constexpr int32_t kSourcePeripheral = 1;
constexpr int32_t kSourceCTI = 3;
// Counts characters without the NUL, hence the one extra byte in `text`.
constexpr size_t kVariableLimit = 40;

// An entry of the exchange form, at most 40 characters, copied with its NUL.
struct EntryText {
    // Copied character by character: most entries are empty or short.
    explicit EntryText(const char* entry) {
        size_t n = 0;
        // The limit is tested before the character is read, so an entry that fills all 40 places
        // needs no NUL of its own and entry[40] is not touched.
        while (n < kVariableLimit && entry[n] != '\0') {
            text[n] = entry[n];
            ++n;
        }
        text[n] = '\0';
        length = n;
    }
    bool empty() const { return length == 0; }
    const char* c_str() const { return text; }
    bool operator==(const char* other) const { return std::strcmp(text, other) == 0; }
    size_t length = 0;
    char text[kVariableLimit + 1];
};

// A single 0xFF character means "leave this variable as it is", unlike an empty entry, which may
// erase it. The cast is needed because plain char can be signed, and 0xFF would then compare as
// -1.
bool IsUnchangedMarker(const EntryText& entry) {
    return entry.length == 1 && static_cast<unsigned char>(entry.text[0]) == 0xFF;
}

// The trace name of a writer: the peripheral is "QTF", CTI "CTI".
const char* WriterName(int32_t source) {
    return source == kSourceCTI          ? "CTI"
           : source == kSourcePeripheral ? "QTF"
                                         : Call::VariableSourceName(source);
}

}  // namespace

const char* Call::VariableSourceName(int32_t source) {
    switch (source) {
        case 0:
            return "Internal";
        case 1:
            return "Peripheral";
        case 2:
            return "HZX";
        case 3:
            return "CTI";
        default:
            return "UNKNOWN!!!";
    }
}

// Applies the ten entries one by one and returns a mask of those refused because the other writer
// owns the variable. Entries skipped for other reasons (marker, same text, ignored empty) set no
// bit in it. Whether a contested write passes depends on who wrote the present value and on the
// peripheral's CTI variable map.
int32_t Call::SetPeripheralVariables(const PeripheralVariables* vars, int32_t source, int32_t ignoreEmpty) {
    int32_t protectedMask = 0;
    // Without a peripheral the map is 0, so the peripheral's values win every contest against CTI.
    const int32_t map = m_Peripheral != nullptr ? m_Peripheral->GetCTIVariableMap() : 0;
    for (int32_t i = 0; i < 10; ++i) {
        // A null form clears all ten variables and records the source. It bypasses the ownership
        // rules, raises no context flag and leaves the returned mask at 0.
        if (vars == nullptr) {
            AssignFieldString(m_PeripheralVar[i], nullptr);
            m_PeripheralVarSource[i] = source;
            continue;
        }
        const EntryText entry((*vars)[i]);
        if (IsUnchangedMarker(entry)) continue;
        // Variable 1 has bit 0x1000 and variable 10 has 0x200000. The same bit serves the CTI map,
        // the returned mask and the context flags.
        const int32_t bit = 0x1000 << i;
        char*& value = m_PeripheralVar[i];
        if (value != nullptr) {
            if (ignoreEmpty != 0 && entry.empty()) continue;
            // The same text leaves the source alone too: when CTI repeats a value the peripheral
            // wrote, the variable still counts as the peripheral's.
            if (entry == value) continue;
            if (entry.empty() && source != kSourceCTI) continue;  // only CTI empties a variable
            const int32_t current = m_PeripheralVarSource[i];
            const bool contested = (current == kSourcePeripheral && source == kSourceCTI) ||
                                   (current == kSourceCTI && source == kSourcePeripheral);
            if (contested) {
                const bool ctiWins = (map & bit) != 0;
                // The writer wins when both sides of the comparison agree. With the bit set, CTI
                // overwrites the peripheral; with it clear, false == false lets the peripheral
                // overwrite CTI. The other two combinations are protected.
                if (ctiWins == (source == kSourceCTI)) {
                    if (call_env::DisplayCSTACallEventMsg())
                        LNQTraceMessage("   %s Var%d overwritten by %s update", WriterName(current), i + 1,
                                        WriterName(source));
                } else {
                    protectedMask |= bit;
                    if (call_env::DisplayCSTACallEventMsg())
                        LNQTraceMessage("   %s Var%d protected from %s update", WriterName(current), i + 1,
                                        WriterName(source));
                    continue;
                }
            }
        } else if (entry.empty()) {
            // An empty entry for an unset variable changes nothing, even from CTI, so neither
            // source nor flag is touched.
            continue;
        }
        // Traced before the replacement, while `value` still holds the old text.
        if (call_env::TracePeriphVars() && call_env::TraceMaskBit(0x40)) {
            if (value != nullptr) {
                LNQTraceMessage("Call(%d) PeripheralVar%d %s:changed from [%s] to [%s]", m_CallID, i + 1,
                                VariableSourceName(source), value, entry.c_str());
            } else {
                LNQTraceMessage("Call(%d) PeripheralVar%d %s:set to [%s]", m_CallID, i + 1,
                                VariableSourceName(source), entry.c_str());
            }
        }
        ReplaceFieldText(value, entry.c_str(), entry.length);
        m_PeripheralVarSource[i] = source;
        m_CallContextFlags |= bit;
    }
    return protectedMask;
}

void Call::GetPeripheralVariables(PeripheralVariables* vars) const {
    if (vars == nullptr) {
        LNQTraceMessage("Call::GetPeripheralVariables - peripheralVars is invalid!");
        return;
    }
    for (int32_t i = 0; i < 10; ++i) {
        // The whole entry is zeroed first, so an unset variable reads as empty and no earlier
        // content stays behind a shorter value.
        std::memset((*vars)[i], 0, sizeof(*vars)[i]);
        if (m_PeripheralVar[i] != nullptr) {
            const EntryText text(m_PeripheralVar[i]);
            std::memcpy((*vars)[i], text.text, text.length);
        }
    }
}

// Works from the call towards the form: the call is unchanged, and its non-empty values fill the
// entries the form leaves empty or replace those that CTI owns.
void Call::MergePeripheralVariables(PeripheralVariables* vars) const {
    if (vars == nullptr) {
        LNQTraceMessage("Call::MergePeripheralVariables - peripheralVars is invalid!");
        return;
    }
    const int32_t map = m_Peripheral != nullptr ? m_Peripheral->GetCTIVariableMap() : 0;
    for (int32_t i = 0; i < 10; ++i) {
        const char* value = m_PeripheralVar[i];
        if (value == nullptr || value[0] == '\0') continue;
        // An entry holding the 0xFF marker counts as filled here, so it stays unless CTI owns the
        // variable.
        const bool entryEmpty = (*vars)[i][0] == '\0';
        // Both conditions are needed. With map 0x1000 and variable 1 written as "A" by CTI, an
        // entry "B" becomes "A"; with map 0, "B" stays.
        const bool ctiOwned = m_PeripheralVarSource[i] == kSourceCTI && (map & (0x1000 << i)) != 0;
        if (!entryEmpty && !ctiOwned) continue;
        const EntryText text(value);
        std::memset((*vars)[i], 0, sizeof(*vars)[i]);
        std::memcpy((*vars)[i], text.text, text.length);
    }
}

// Applies the ownership rule of SetPeripheralVariables between two calls, using the map of this
// call's peripheral, not the other's.
void Call::MergePeripheralVariablesFromCall(const Call& other) {
    const int32_t map = m_Peripheral != nullptr ? m_Peripheral->GetCTIVariableMap() : 0;
    for (int32_t i = 0; i < 10; ++i) {
        const char* theirs = other.m_PeripheralVar[i];
        if (theirs == nullptr) continue;
        const int32_t bit = 0x1000 << i;
        const int32_t theirSource = other.m_PeripheralVarSource[i];
        const char* mine = m_PeripheralVar[i];
        bool take = false;
        if (mine == nullptr) {
            take = theirs[0] != '\0';
        } else if (std::strcmp(mine, theirs) != 0) {
            // An empty value replaces a different one only if CTI wrote it, as only CTI may empty
            // a variable.
            take = !(theirs[0] == '\0' && theirSource != kSourceCTI);
            const int32_t source = m_PeripheralVarSource[i];
            // For variable 3 the bit is 0x4000: a CTI value replaces a peripheral one only with
            // that bit set, and the reverse only with it clear. Other pairs of sources skip the
            // map.
            if (source == kSourcePeripheral && theirSource == kSourceCTI) take = take && (map & bit) != 0;
            if (source == kSourceCTI && theirSource == kSourcePeripheral) take = take && (map & bit) == 0;
        }
        if (!take) continue;
        if (call_env::TracePeriphVars() && call_env::TraceMaskBit(0x40)) {
            if (IsTVLForm()) {
                LNQTraceMessage("Call(%d) PeripheralVar%d:copied from call(%d) to [%s]", m_CallID, i + 1,
                                other.m_CallID, theirs);
            } else if (mine != nullptr) {
                // qvo-tdm names the value it replaces.
                LNQTraceMessage("Call(%d) PeripheralVar%d:copied from call(%d)  [%s] to [%s]", m_CallID,
                                i + 1, other.m_CallID, mine, theirs);
            } else {
                LNQTraceMessage("Call(%d) PeripheralVar%d:copied from call(%d)to [%s]", m_CallID, i + 1,
                                other.m_CallID, theirs);
            }
        }
        AssignFieldString(m_PeripheralVar[i], theirs);
        // The source travels with the text, so later contests are judged by the original writer
        // and not by the merge.
        m_PeripheralVarSource[i] = theirSource;
        m_CallContextFlags |= bit;
    }
}

// Keeps its own copy, so the caller's buffer remains the caller's. An empty image frees the data
// without raising flag 0x200.
void Call::SetECCData(int32_t size, const uint8_t* data) {
    if (size <= 0 || data == nullptr) {
        FreeFieldBlock(m_ExpandedCallContextData);
        m_ExpandedCallContextData = nullptr;
        m_ExpandedCallContextDataSize = 0;
        return;
    }
    // An identical image returns early: nothing is allocated and flag 0x200 is not raised.
    if (size == m_ExpandedCallContextDataSize && m_ExpandedCallContextData != nullptr &&
        std::memcmp(m_ExpandedCallContextData, data, static_cast<size_t>(size)) == 0)
        return;
    // Pointer and size are reset before the allocation, so a failure leaves the call with no data
    // instead of a freed block. `data` must therefore not point into the old block.
    FreeFieldBlock(m_ExpandedCallContextData);
    m_ExpandedCallContextData = nullptr;
    m_ExpandedCallContextDataSize = 0;
    auto* block = static_cast<uint8_t*>(AllocateFieldBlock(static_cast<size_t>(size)));
    if (block == nullptr) {
        LNQTraceMessage("Call::SetECCData - allocating memory for m_ExpandedCallContextData %d failed!",
                        size);
        return;
    }
    std::memcpy(block, data, static_cast<size_t>(size));
    m_ExpandedCallContextData = block;
    m_ExpandedCallContextDataSize = size;
    m_CallContextFlags |= 0x200;
}

// Both checks run before anything is stored, so a refused image leaves the present data and flags
// as they were. Size 0 passes the range test and, if the format check accepts it, clears the data.
int32_t Call::SetECCBindata(int32_t size, const uint8_t* data) {
    if (size < 0 || size > ecc::kMaxBindataSize) {
        LNQTraceMessage("Call(%d)::SetECCBindata - ECC image of %d bytes refused (at most %d)", m_CallID,
                        size, ecc::kMaxBindataSize);
        return kECCTooMuchData;
    }
    const int32_t check = ecc::CheckECCBindata(size, data);
    if (check != 0) {
        LNQTraceMessage("Call(%d)::SetECCBindata - malformed ECC image of %d bytes refused, error %d",
                        m_CallID, size, check);
        return check;
    }
    SetECCData(size, data);
    return 0;
}
