// The registry values QVORegistry follows and their callbacks: the controller's own settings (keys QVO,
// QVO\WZUData and QEX, in registration order) and the per-QTF settings. Each callback checks the value
// (clamps, replacements written back through QVORegistry::WriteBack), applies it through the controller
// settings table or the QTF control block, and raises the change event. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QVORegistry;
class QTFCtrlBlocks;

namespace registry_values {

// Subscribes every controller value of the keys QVO, QVO\WZUData and QEX, in registration order.
void AddControllerValues(QVORegistry& registry);
// Subscribes the generic and call-control values of QTF number N (its generic key exists).
void AddQtfValues(QVORegistry& registry, int32_t qtfNumber);

// The QTF control blocks the per-QTF values land in (installed by the program entry; none: every value
// of a QTF raises the no-block event). prepare, when set, builds the blocks before the values are read.
void SetQtfBlocks(QTFCtrlBlocks* blocks, std::function<void()> prepare = nullptr);
// Builds the blocks (see SetQtfBlocks) → the blocks, or none.
QTFCtrlBlocks* PrepareQtfBlocks();

// Every change event (id, the value as text, the name) is also handed here when set (tests).
std::function<void(uint32_t id, const std::string& value, const std::string& name)>& EventObserver();
// Raises an event 0x61080034 (or another id) with a number or a text and the name.
void RaiseValueEvent(uint32_t id, int32_t value, const std::string& name);
void RaiseTextEvent(uint32_t id, const std::string& text, const std::string& name);

}  // namespace registry_values
