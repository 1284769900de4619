// TaskIDs: the task ids of multichannel tasks, handed out by the central controller in blocks of router call
// keys. The control block keeps the list of ids (TaskIDListEntry) with its threshold (half of the last
// block) and the tasks waiting for an id; a new block of 500 is asked for whenever the list holds no more
// than the threshold, at most one request per 10 seconds (the kind-26 timer); when the timer expires first,
// every waiting task is refused with status 23 and ended. Built on the stack over the control block.
#pragma once

#include <cstdint>

class GlobalInformation;
class QVOCtrlBlock;

inline constexpr int32_t kTaskIDBlockSize = 500;
inline constexpr uint32_t kTaskIDRequestSeconds = 10;
inline constexpr int32_t kTaskIDRefused = 23;

class TaskIDs {
  public:
    TaskIDs(QVOCtrlBlock& block, GlobalInformation& info) : m_Block(block), m_Info(info) {}

    // GET_ROUTER_CALL_KEY_REQ (IC type 27) for `count` ids, unless one is outstanding.
    void RequestBlockOfTaskIDs(int32_t count);
    // The head of the list → false when the list is empty.
    bool TakeTaskID(int32_t* day, int32_t* routerCallKey, int32_t* sequence);
    // GET_ROUTER_CALL_KEY_RESP: count ids from the first key of the task day.
    void ProcessBlockOfTaskIDs(uint32_t count, uint32_t taskDay, uint32_t firstKey);
    void AssignTaskIDsToTasksThatNeedThem();
    // The kind-26 timer expired.
    void HandleGetBlockOfTaskIDsTimeout();

  private:
    QVOCtrlBlock& m_Block;
    GlobalInformation& m_Info;
};
