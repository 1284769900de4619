// The CTI task events: every change of a multichannel task that a CTI client may want to see, sent to every
// present CTI server on class 17 with the server's CTI number in front of the body. Bodies (little-endian;
// offsets from the body start, after the CTI number; reserved bytes are zero):
//   CTI_PAUSE_TASK_EVENT (94), CTI_RESUME_TASK_EVENT (95), CTI_WRAPUP_TASK_EVENT (96), 28 bytes: 0 i32
//     peripheral id; 4 u16 the peripheral's service level type; 6 u16 0; 8, 12, 16 i32 task id; 20 i32 MRD
//     id; 24 i32 agent skill target id.
//   CTI_OFFER_TASK_EVENT (92), CTI_START_TASK_EVENT (93), 40 bytes: the 28 above, then 28 i32 skill group
//     skill target id; 32 i32 service skill target id; 36 u16 application routed (1); 38 u16 0.
//   CTI_TASK_CREATED_EVENT (89), 52 fixed bytes: 0 i32 peripheral id; 4 u16 client type; 6 u16 0; 8, 12,
//     16 task id; 20 i32 task state; 24 i32 MRD id; 28 i32 0; 32 i32 skill group; 36 i32 service; 40 i32
//     application disposition; 44 i32 routed-by type; 48 i32 0; then part A.
//   CTI_TASK_DATA_UPDATE_EVENT (91), 28 fixed bytes: peripheral id, u16 client type, u16 0, task id, MRD id,
//     agent skill target id; then part A.
//   Part A: floating strings (u16 length, characters, NUL, zeros to (length + 6) & ~3) of the script
//     selector, application strings 1 and 2 and the ten peripheral variables, then the ECC block (i32
//     length, the bytes, zeros to (length + 7) & ~3).
//   CTI_END_TASK_EVENT (97), 44 fixed bytes: 0 i32 peripheral id; 4 u16 service level type; 6 u16 0; 8, 12,
//     16 task id; 20, 24, 28 i32 -1 (a second task id); 32 i32 MRD id; 36 i32 agent; 40 u16 disposition;
//     42 u16 application disposition; then the wrap-up data and the application data as floating strings.
#pragma once

#include <cstdint>
#include <vector>

class TaskObj;

inline constexpr uint8_t kCTITaskCreatedEvent = 89;
inline constexpr uint8_t kCTITaskDataUpdateEvent = 91;
inline constexpr uint8_t kCTIOfferTaskEvent = 92;
inline constexpr uint8_t kCTIStartTaskEvent = 93;
inline constexpr uint8_t kCTIPauseTaskEvent = 94;
inline constexpr uint8_t kCTIResumeTaskEvent = 95;
inline constexpr uint8_t kCTIWrapupTaskEvent = 96;
inline constexpr uint8_t kCTIEndTaskEvent = 97;

// The body of an event of that type (after the CTI number).
std::vector<uint8_t> BuildCTITaskEventBody(const TaskObj& task, uint8_t type);

// Each sends its event to every present CTI server and traces it once (TraceCTIMsg).
namespace cti_task_events {
void SendCTITaskCreatedEvent(const TaskObj& task);
void SendCTITaskDataUpdateEvent(const TaskObj& task);
void SendCTIOfferTaskEvent(const TaskObj& task);
void SendCTIStartTaskEvent(const TaskObj& task);
void SendCTIPauseTaskEvent(const TaskObj& task);
void SendCTIResumeTaskEvent(const TaskObj& task);
void SendCTIWrapupTaskEvent(const TaskObj& task);
void SendCTIEndTaskEvent(const TaskObj& task);
}  // namespace cti_task_events
