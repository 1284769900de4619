// Compressed records of the sending side, compressed ahead of the caller: worker threads take the next batch
// of the source in turn (packing is serialised and keeps the sequence's order), implode it on their own and
// leave the compressed record in a ring of slots, while the caller takes the records in order and sends
// them. The records, their order and their bytes are those of RecordCompressor, batch by batch.
//
// Bounds: at most `ahead` batches are packed beyond the record the caller holds, each in a slot that keeps
// its batch and its compressed record (the buffers are reused from one batch and one sequence to the next).
// The caller never spins and never waits for a worker that the machine does not run: when the record it
// needs is not done, it compresses the next batch no worker has taken (so a pipeline without workers, e.g.
// when no thread can be started, compresses in turn on the caller's thread), and when every batch within
// the bound is taken, it compresses its own copy of the record it needs from that batch (the same bytes;
// the worker's copy is dropped). It waits only for a worker still busy with the batch of a slot it needs.
// The workers end when the source is exhausted or fails, and are joined by Stop (the end of the sequence,
// a new Start, the destructor), which also ends a pipeline that the caller leaves early.
//
// One caller thread at a time; the source is called only under the pipeline's lock, by one thread at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/state_records/record_compression.h"

namespace transfer {

class CompressionPipeline {
  public:
    static constexpr int kDefaultWorkers = 2;
    static constexpr size_t kDefaultAhead = 16;

    explicit CompressionPipeline(int workers = kDefaultWorkers, size_t ahead = kDefaultAhead,
                                 BatchImploder implode = ImplodeBatch);
    ~CompressionPipeline();
    CompressionPipeline(const CompressionPipeline&) = delete;
    CompressionPipeline& operator=(const CompressionPipeline&) = delete;

    // Starts a new sequence from `source` (which must outlive it): stops a running one, clears the totals,
    // packs the first batch (so the source is opened on the caller's thread), starts the workers, which
    // begin compressing at once, and compresses the first batch.
    void Start(RecordSource* source);
    // Whether a sequence was started and none of its records taken yet.
    bool Fresh() const { return m_Started && m_Taken == 0; }
    // The next compressed record in order: TRUE with *record valid until the next call (or Stop); TRUE
    // with *record null at the end (the totals are then final and the workers joined); FALSE when the
    // source failed (then every later call fails too) or the batch did not implode (*implodeError set to
    // the imploder's error; the next call goes on with the next batch).
    int Next(const uint8_t** record, uint32_t* length, int* implodeError);
    // Ends and joins the workers; the sequence is over.
    void Stop();

    uint64_t UncompressedBytes() const { return m_Uncompressed; }
    uint64_t CompressedBytes() const { return m_Compressed; }
    void SetImploder(BatchImploder implode) { m_Implode = implode; }
    int WorkersStarted() const { return static_cast<int>(m_Threads.size()); }
    // Records the caller compressed itself while a worker held their batch, since Start.
    uint64_t CallerCopies() const { return m_Copies; }

  private:
    // A full batch with the room the packer leaves, and its compressed record with room for an implode
    // that does not shrink it.
    static constexpr size_t kBatchReserve = kCompressedBatchLimit + 1000;
    static constexpr size_t kRecordReserve = kCompressedHeaderSize + 2 + kCompressedBatchLimit * 9 / 8 + 8;
    enum class SlotState { kFree, kBusy, kDone, kSourceFailed };
    struct Slot {
        SlotState state = SlotState::kFree;  // kBusy: a worker or the caller compresses its batch
        uint64_t index = 0;                  // the batch the slot holds
        std::vector<uint8_t> batch;
        size_t length = 0;  // bytes of the batch
        int result = 0;     // the imploder's result
        std::vector<uint8_t> record;
    };

    void Work();
    // With the lock held and MayPackLocked: packs the next batch into its slot → the slot (kBusy), or null
    // when the source is exhausted (m_Count set) or failed (the slot marked, m_Count set past it).
    Slot* PackLocked();
    // Compresses a packed batch into its slot outside the lock, then marks it done.
    void CompressInto(Slot* slot, std::unique_lock<std::mutex>& lock);
    // Whether the next batch may be packed: within the bound, and its slot not still being compressed
    // (a slot whose record the caller compressed itself may be).
    bool MayPackLocked() const {
        return !m_Stop && !m_PackDone && m_NextPack < m_Released + m_Slots.size() &&
               m_Slots[m_NextPack % m_Slots.size()].state != SlotState::kBusy;
    }

    const int m_WorkerCount;
    BatchImploder m_Implode;
    RecordSource* m_Source = nullptr;
    BatchPacker m_Packer;
    std::vector<Slot> m_Slots;
    std::vector<std::thread> m_Threads;
    std::vector<uint8_t> m_Copy;  // the caller's own compressed record of a batch a worker holds

    std::mutex m_Lock;
    std::condition_variable m_Room;   // workers: a slot was freed, or stop
    std::condition_variable m_Ready;  // the caller: a slot is done, or the source ended
    int m_WorkersWaiting = 0;
    bool m_CallerWaiting = false;
    bool m_Stop = false;
    bool m_PackDone = false;
    uint64_t m_NextPack = 0;        // the next batch to pack
    uint64_t m_Released = 0;        // batches below it are no longer handed out
    uint64_t m_Count = UINT64_MAX;  // batches of the sequence, once the source has ended
    bool m_Started = false;
    bool m_Failed = false;
    uint64_t m_Taken = 0;  // the caller's next batch
    uint64_t m_Uncompressed = 0;
    uint64_t m_Compressed = 0;
    uint64_t m_Copies = 0;
};

}  // namespace transfer
