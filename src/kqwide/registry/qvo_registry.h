// QVORegistry: the process's registry settings. It subscribes to every setting of the controller (keys
// QVO, QVO\WZUData, QEX below "SOFTWARE\Velmora Systems, Inc.\<registry base>\KQ\CurrentVersion") and of
// each QTF (QTFS\qtfN\GenericData, QVO\CallControl\qtfN) with a callback that checks the value (clamps,
// replacements written back), applies it to the model and raises the change event 0x61080034. The first
// reading at start-up and every later change run the same callback: a change found in the registry comes
// back as a class-6 type-7 message through the synchronised input (RegistrySync), so both sides of a pair
// apply it at the same point of their input. One per process, created by Setup at the end of the model's
// initialisation and carried to a standby side by state transfer. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/listener_list.h"
#include "transport/registry_sync.h"

class QVORegistry : public RegistrySync {
    DECLARE_STD_CLASS(QVORegistry)

  public:
    static constexpr uint8_t kMessageClass = 6;
    static constexpr uint8_t kMessageType = 7;
    static constexpr uint32_t kEventValueApplied = 0x61080034;
    static constexpr uint32_t kEventQtfGenericValue = 0x61080035;
    static constexpr int32_t kMaxQtfNumber = 32;

    QVORegistry() = default;
    ~QVORegistry() override;
    void TransferComplete(int16_t version) override;

    // Creates the registry instance once and connects it (through XRB, or the pipe "QVOInput" in pipe
    // mode), which reads and applies every setting. root: the machine's registry unless a test gives its
    // own store's root.
    static void Setup(RegHandle root = HKEY_LOCAL_MACHINE);
    // The registry instance, or none before Setup.
    static QVORegistry* Instance();
    // Destroys the instance (the process's end and tests).
    static void Destroy();
    // The class-6 type-7 entry: applies a received registry values message.
    static void ProcessRegistryMessage(const uint8_t* body, size_t length);
    // Writes a DWORD of the key QVO (debug-control words, capture) through the synchronisation.
    static void SetQVOValue(uint32_t value, const char* valueName);
    static void SetGenerationCounter(uint32_t value);
    // ORs bits into the process's LNQ trace mask (bits 0: clears bit 0x40) and raises the change event.
    static void SetLNQTraceMaskBits(uint32_t bits);
    // qvo-tdm has no "AgentAttributeSGATimeout" (set by the program entry).
    static void SetTDMFlavour(bool tdm);
    static bool IsTDMFlavour();
    // Who reads values of its own once, at start-up, after the base key's: told the registry root and the
    // base key's path (a flavour's switches, added by its install function). Not told when the base key is
    // missing.
    static ListenerList<RegHandle, const std::string&>& ReadOnceListeners();

    std::string GetSubKeyName() override;
    std::string GetPipePrefixName() override;
    void AddValues() override;
    RegHandle GetRootKey() override { return m_Root; }

    // Subscribes the per-QTF values of every QTF number whose generic key exists.
    void AddQTFValues();
    // The write-back of a replacement: sets the subscribed value, whose callback runs at once with it.
    void WriteBack(const char* subkey, const char* name, uint32_t value);

    // True while a received instance renews its subscriptions (TransferComplete): only the callbacks are
    // bound again; nothing is read, written or applied that the sending side did not.
    bool IsRenewing() const { return m_Renewing; }

  private:
    void ReadOnceValues();

    RegHandle m_Root = HKEY_LOCAL_MACHINE;
    bool m_Renewing = false;
};
