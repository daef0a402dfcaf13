/*
 * Sits between the FPGA's input-word reads and the firmware, forcing single bits to fault levels,
 * and passes the motor, ribbon and paper faults on to the models that own them. Per word and bit
 * it keeps the fault kind; per word it keeps a count of faulted bits. The FPGA sends only words
 * with a nonzero count to Apply. Stepper and paper-web faults do nothing until AttachSteppers or
 * AttachPaperWeb has supplied their models.
 */
#include "sim/mechanism/input_faults.h"

#include "sim/fpga/fpga_main_block.h"
#include "sim/mechanism/dc_mechanism.h"
#include "sim/mechanism/paper_web_mechanism.h"
#include "sim/mechanism/ribbon_mechanism.h"
#include "sim/mechanism/stepper_drivers.h"

namespace sim {

InputFaults::InputFaults(FpgaMainBlock& fpga, DcMechanism& mechanism, RibbonMechanism* pRibbons)
    : m_fpga(fpga), m_mechanism(mechanism), m_pRibbons(pRibbons) {
  // Reads of the input words reach Apply only once the FPGA has been told, word by word, that a
  // word is overridden.
  fpga.SetInputOverride([this](uint32_t index, uint16_t value) { return Apply(index, value); });
  // All counts start at zero, so this turns the override off for all four words.
  for (uint32_t word = 0; word < kWords; ++word) UpdateOverridden(word);
}

void InputFaults::UpdateOverridden(uint32_t word) { m_fpga.OverrideInput(word, m_active[word] != 0); }

void InputFaults::SetBitFault(const SensorBit& sensor, BitFault fault) {
  if (sensor.word >= kWords || sensor.bit >= 16) return;
  Fault& f = m_bits[sensor.word][sensor.bit];
  uint32_t& active = m_active[sensor.word];
  // The count changes only when a bit goes from no fault to a fault or back, so setting another
  // fault, or the same one again, never counts a bit twice.
  if (f.kind == BitFault::None && fault != BitFault::None) ++active;
  if (f.kind != BitFault::None && fault == BitFault::None) --active;
  // The new Fault starts with the chatter level false, so the next read of a chattering bit finds
  // it high.
  f = Fault{fault, sensor.bActiveLow};
  UpdateOverridden(sensor.word);
}

BitFault InputFaults::FaultOf(const SensorBit& sensor) const {
  if (sensor.word >= kWords || sensor.bit >= 16) return BitFault::None;
  return m_bits[sensor.word][sensor.bit].kind;
}

void InputFaults::ClearBitFaults() {
  for (auto& word : m_bits) word.fill(Fault{});
  m_active.fill(0);
  for (uint32_t word = 0; word < kWords; ++word) UpdateOverridden(word);
}

uint16_t InputFaults::Apply(uint32_t index, uint16_t value) {
  if (index >= kWords || m_active[index] == 0) return value;
  for (uint32_t bit = 0; bit < 16; ++bit) {
    Fault& f = m_bits[index][bit];
    bool bLevel = false;
    switch (f.kind) {
      // A bit without a fault keeps the level the models drive.
      case BitFault::None: continue;
      // With bInverted, stuck on drives the raw bit to 0, which the firmware reads as on after its
      // invert.
      case BitFault::StuckOn: bLevel = !f.bInverted; break;
      case BitFault::StuckOff: bLevel = f.bInverted; break;
      case BitFault::Chatter:
        // The stored level flips on every read, so two reads in a row never agree, however much
        // virtual time passes between them.
        f.bChatterLevel = !f.bChatterLevel;
        bLevel = f.bChatterLevel;
        break;
    }
    const auto mask = static_cast<uint16_t>(1u << bit);
    value = static_cast<uint16_t>(bLevel ? (value | mask) : (value & ~mask));
  }
  return value;
}

void InputFaults::SetMotorSupplyFailed(bool bFailed) {
  m_mechanism.SetSupplyFailed(bFailed);
  if (m_pSteppers != nullptr) m_pSteppers->SetSupplyFailed(bFailed);
}

void InputFaults::SetAxisStuck(Axis axis, bool bStuck) { m_mechanism.SetAxisStuck(axis, bStuck); }
void InputFaults::SetAxisSpeedFactor(Axis axis, double factor) { m_mechanism.SetAxisSpeedFactor(axis, factor); }
void InputFaults::SetAxisBlockedAt(Axis axis, int32_t position) { m_mechanism.SetAxisBlockedAt(axis, position); }
void InputFaults::ClearAxisBlock(Axis axis) { m_mechanism.ClearAxisBlock(axis); }

void InputFaults::SetRibbonFault(PrintUnit unit, RibbonFault fault, bool bOn) {
  if (m_pRibbons != nullptr) m_pRibbons->SetFault(unit, fault, bOn);
}

void InputFaults::SetBarcodeUnreadable(PrintUnit unit, uint32_t runs) {
  if (m_pRibbons != nullptr) m_pRibbons->SetBarcodeUnreadable(unit, runs);
}

void InputFaults::SetEncoderLoss(PrintUnit unit, uint32_t encoder, uint32_t keepOneIn) {
  if (m_pRibbons != nullptr) m_pRibbons->SetEncoderLoss(unit, encoder, keepOneIn);
}

void InputFaults::SetShortPanels(PrintUnit unit, bool bShort) {
  if (m_pRibbons != nullptr) m_pRibbons->SetShortPanels(unit, bShort);
}

void InputFaults::SetPaperFault(WebFault fault, bool bOn) {
  if (m_pWeb != nullptr) m_pWeb->SetFault(fault, bOn);
}

void InputFaults::DetachPaperRoll() {
  if (m_pWeb != nullptr) m_pWeb->Detach();
}

}  // namespace sim
