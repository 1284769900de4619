#include "foundation/state_records/compression_pipeline.h"

#include "platform/thread.h"

namespace transfer {

CompressionPipeline::CompressionPipeline(int workers, size_t ahead, BatchImploder implode)
    : m_WorkerCount(workers > 0 ? workers : 0), m_Implode(implode), m_Slots(ahead > 0 ? ahead : 1) {}

CompressionPipeline::~CompressionPipeline() {
    Stop();
}

void CompressionPipeline::Start(RecordSource* source) {
    Stop();
    m_Source = source;
    m_Packer.Begin();
    m_Stop = false;
    m_PackDone = false;
    m_NextPack = 0;
    m_Released = 0;
    m_Count = UINT64_MAX;
    m_Failed = false;
    m_Taken = 0;
    m_Uncompressed = 0;
    m_Compressed = 0;
    m_Copies = 0;
    m_Started = true;
    // The buffers are made here, on the caller's thread, once; so is the first batch, whose packing opens
    // the source (a state file is read into its buffer then). A thread that has just started pays for every
    // fresh page it touches, and more so while the caller's own threads are busy (opening a channel).
    for (Slot& slot : m_Slots) {
        slot.state = SlotState::kFree;
        if (slot.batch.size() < kBatchReserve) slot.batch.resize(kBatchReserve);
        slot.record.reserve(kRecordReserve);
    }
    m_Copy.reserve(kRecordReserve);
    std::unique_lock<std::mutex> lock(m_Lock);
    Slot* first = PackLocked();
    // A state of one batch needs no worker.
    const bool more = first != nullptr && !m_Packer.Exhausted();
    lock.unlock();
    // A worker that cannot be started leaves its share to the others, or to the caller.
    for (int k = 0; more && k < m_WorkerCount; ++k) {
        std::thread thread;
        if (platform::LaunchThread(&thread, [this] { Work(); })) m_Threads.push_back(std::move(thread));
    }
    lock.lock();
    if (first != nullptr) CompressInto(first, lock);
}

void CompressionPipeline::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Stop = true;
    }
    m_Room.notify_all();
    for (std::thread& thread : m_Threads) thread.join();
    m_Threads.clear();
    // A sequence left before its end cannot go on: its later batches are not packed.
    if (m_Started && m_Taken < m_Count) m_Failed = true;
    m_Started = false;
}

void CompressionPipeline::Work() {
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        while (!m_Stop && !m_PackDone && !MayPackLocked()) {
            ++m_WorkersWaiting;
            m_Room.wait(lock);
            --m_WorkersWaiting;
        }
        if (!MayPackLocked()) return;
        Slot* slot = PackLocked();
        if (slot == nullptr) return;
        CompressInto(slot, lock);
    }
}

CompressionPipeline::Slot* CompressionPipeline::PackLocked() {
    const uint64_t index = m_NextPack;
    Slot& slot = m_Slots[index % m_Slots.size()];
    size_t length = 0;
    if (!m_Packer.Fill(m_Source, &slot.batch, &length)) {
        slot.index = index;
        slot.state = SlotState::kSourceFailed;
        m_NextPack = index + 1;
        m_Count = index + 1;
        m_PackDone = true;
    } else if (length == 0) {
        m_Count = index;
        m_PackDone = true;
    } else {
        slot.index = index;
        slot.state = SlotState::kBusy;
        slot.length = length;
        m_NextPack = index + 1;
        return &slot;
    }
    // The source has ended: the caller may be waiting for the end, the other workers leave.
    m_Ready.notify_all();
    m_Room.notify_all();
    return nullptr;
}

void CompressionPipeline::CompressInto(Slot* slot, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const int result = CompressBatch(slot->batch.data(), slot->length, &slot->record, m_Implode);
    lock.lock();
    slot->result = result;
    slot->state = SlotState::kDone;
    if (m_CallerWaiting) m_Ready.notify_one();
    // The caller may have handed out its own copy already: then the slot is free for the next batch.
    if (slot->index < m_Released && m_WorkersWaiting != 0) m_Room.notify_one();
}

int CompressionPipeline::Next(const uint8_t** record, uint32_t* length, int* implodeError) {
    *record = nullptr;
    *length = 0;
    *implodeError = 0;
    if (m_Failed) return 0;
    if (!m_Started) return 1;
    const uint64_t index = m_Taken;
    Slot& slot = m_Slots[index % m_Slots.size()];
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_Released < index) {
        // The record handed out last is given back: its slot may take a batch again.
        m_Released = index;
        if (m_WorkersWaiting != 0) m_Room.notify_one();
    }
    const std::vector<uint8_t>* out = &slot.record;
    int result = 0;
    for (;;) {
        if (slot.index == index &&
            (slot.state == SlotState::kDone || slot.state == SlotState::kSourceFailed)) {
            result = slot.result;
            break;
        }
        if (index >= m_Count) {
            lock.unlock();
            Stop();
            return 1;
        }
        if (MayPackLocked()) {
            // Rather than wait, the caller compresses the next batch no worker has taken (the one it needs
            // when none has, else one further on).
            Slot* packed = PackLocked();
            if (packed != nullptr) CompressInto(packed, lock);
            continue;
        }
        if (slot.index == index && slot.state == SlotState::kBusy) {
            // A worker holds the batch: the caller compresses it too, from the slot's batch, which stays as
            // it is until the caller gives the record back and the worker is done with it.
            lock.unlock();
            result = CompressBatch(slot.batch.data(), slot.length, &m_Copy, m_Implode);
            lock.lock();
            out = &m_Copy;
            ++m_Copies;
            break;
        }
        m_CallerWaiting = true;
        m_Ready.wait(lock);
        m_CallerWaiting = false;
    }
    m_Taken = index + 1;
    if (slot.state == SlotState::kSourceFailed) {
        lock.unlock();
        Stop();
        m_Failed = true;
        return 0;
    }
    if (result != 0) {
        *implodeError = result;
        return 0;
    }
    m_Uncompressed += slot.length;
    m_Compressed += out->size();
    *record = out->data();
    *length = static_cast<uint32_t>(out->size());
    return 1;
}

}  // namespace transfer
