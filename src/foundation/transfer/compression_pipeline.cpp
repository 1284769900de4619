#include "foundation/transfer/compression_pipeline.h"

#include "platform/thread.h"

namespace transfer {

CompressionPipeline::CompressionPipeline(int workers, size_t ahead, BatchImploder implode)
    : m_WorkerCount(workers > 0 ? workers : 0), m_Implode(implode), m_Slots(ahead > 0 ? ahead : 1) {
    m_Batches.resize(static_cast<size_t>(m_WorkerCount) + 1);
}

CompressionPipeline::~CompressionPipeline() {
    Stop();
}

void CompressionPipeline::Start(RecordSource* source) {
    Stop();
    m_Source = source;
    m_Packer.Begin();
    for (Slot& slot : m_Slots) slot.state = SlotState::kFree;
    m_Stop = false;
    m_PackDone = false;
    m_NextPack = 0;
    m_Released = 0;
    m_Count = UINT64_MAX;
    m_Failed = false;
    m_Taken = 0;
    m_Uncompressed = 0;
    m_Compressed = 0;
    m_Started = true;
    // The buffers are made here, on the caller's thread, once; so is the first batch, whose packing opens
    // the source (a state file is read into its buffer then). A thread that has just started pays for every
    // fresh page it touches, and more so while the caller's own threads are busy (opening a channel).
    for (auto& batch : m_Batches)
        if (batch.size() < kCompressedBatchBuffer) batch.resize(kCompressedBatchBuffer);
    for (Slot& slot : m_Slots) slot.record.reserve(kSlotReserve);
    std::unique_lock<std::mutex> lock(m_Lock);
    size_t fill = 0;
    Slot* first = PackLocked(&m_Batches[0], &fill);
    // A state of one batch needs no worker.
    const bool more = first != nullptr && !m_Packer.Exhausted();
    lock.unlock();
    // A worker that cannot be started leaves its share to the others, or to the caller.
    for (int k = 0; more && k < m_WorkerCount; ++k) {
        std::thread thread;
        std::vector<uint8_t>* batch = &m_Batches[static_cast<size_t>(k) + 1];
        if (platform::LaunchThread(&thread, [this, batch] { Work(batch); }))
            m_Threads.push_back(std::move(thread));
    }
    lock.lock();
    if (first != nullptr) CompressInto(first, m_Batches[0], fill, lock);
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

void CompressionPipeline::Work(std::vector<uint8_t>* batch) {
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        while (!m_Stop && !m_PackDone && !MayPackLocked()) {
            ++m_WorkersWaiting;
            m_Room.wait(lock);
            --m_WorkersWaiting;
        }
        if (!MayPackLocked()) return;
        size_t fill = 0;
        Slot* slot = PackLocked(batch, &fill);
        if (slot == nullptr) return;
        CompressInto(slot, *batch, fill, lock);
    }
}

CompressionPipeline::Slot* CompressionPipeline::PackLocked(std::vector<uint8_t>* batch, size_t* fill) {
    const uint64_t index = m_NextPack;
    Slot& slot = m_Slots[index % m_Slots.size()];
    if (!m_Packer.Fill(m_Source, batch, fill)) {
        slot.index = index;
        slot.state = SlotState::kSourceFailed;
        m_NextPack = index + 1;
        m_Count = index + 1;
        m_PackDone = true;
    } else if (*fill == 0) {
        m_Count = index;
        m_PackDone = true;
    } else {
        slot.index = index;
        slot.state = SlotState::kBusy;
        slot.raw = *fill;
        m_NextPack = index + 1;
        return &slot;
    }
    // The source has ended: the caller may be waiting for the end, the other workers leave.
    m_Ready.notify_all();
    m_Room.notify_all();
    return nullptr;
}

void CompressionPipeline::CompressInto(Slot* slot, const std::vector<uint8_t>& batch, size_t fill,
                                       std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const int result = CompressBatch(batch.data(), fill, &slot->record, m_Implode);
    lock.lock();
    slot->result = result;
    slot->state = SlotState::kDone;
    if (m_CallerWaiting) m_Ready.notify_one();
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
    for (;;) {
        if (slot.index == index && (slot.state == SlotState::kDone || slot.state == SlotState::kSourceFailed))
            break;
        if (index >= m_Count) {
            lock.unlock();
            Stop();
            return 1;
        }
        if (MayPackLocked()) {
            // Rather than wait, the caller compresses the next batch no worker has taken (the one it needs
            // when none has, else one further on).
            std::vector<uint8_t>* batch = &m_Batches[0];
            size_t fill = 0;
            Slot* packed = PackLocked(batch, &fill);
            if (packed != nullptr) CompressInto(packed, *batch, fill, lock);
            continue;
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
    if (slot.result != 0) {
        *implodeError = slot.result;
        return 0;
    }
    m_Uncompressed += slot.raw;
    m_Compressed += slot.record.size();
    *record = slot.record.data();
    *length = static_cast<uint32_t>(slot.record.size());
    return 1;
}

}  // namespace transfer
