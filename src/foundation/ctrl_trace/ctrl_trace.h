// The controller's trace front ends: the model code reports its own inconsistencies under one failure
// category; the text is traced, or, when the category is in the control block's failure mask, reported
// as an LNQ failure that ends the process. Shared by every controller subsystem; no state of its own
// beyond the pointer to the mask word of the live control block.
#pragma once

#include <cstdint>

// Failure categories: each call passes exactly one bit.
constexpr uint32_t FAIL_AGENT = 0x1;
constexpr uint32_t FAIL_CSTA = 0x2;
constexpr uint32_t FAIL_MESSAGE = 0x4;
constexpr uint32_t FAIL_CONFIG = 0x8;
constexpr uint32_t FAIL_ROUTING = 0x10;
constexpr uint32_t FAIL_STATISTICS = 0x20;
constexpr uint32_t FAIL_CALL = 0x40;
constexpr uint32_t FAIL_THIRD_PARTY = 0x80;
constexpr uint32_t FAIL_CONTROLLER = 0x100;
constexpr uint32_t FAIL_CALL_QUEUE = 0x200;
constexpr uint32_t FAIL_MULTICHANNEL = 0x400;

// Always traces the text, or ends the process through LNQFailMessage when category & mask != 0.
void QVOTraceMessage(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As QVOTraceMessage; on escalation the C run-time errno (taken on entry) is attached.
void QVOTraceMessageErrno(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As QVOTraceMessage; on escalation the thread's last system error (taken on entry) is attached.
void QVOTraceMessageLastError(uint32_t category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The failure mask word the front ends read at each call: the control block's m_FailureMask. The control
// block installs its word when it is created and removes it (nullptr) when destroyed; without a word the
// mask is 0. The word is read without a lock.
void QVOSetFailureMaskWord(const uint32_t* word);
uint32_t QVOGetFailureMask();
// True when `word` is the installed mask word.
bool QVOGetFailureMaskWordIs(const uint32_t* word);
