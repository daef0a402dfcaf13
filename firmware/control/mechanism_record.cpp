/*
 * Copies the mechanism-position settings into the backup EEPROM device and later puts them back
 * into the main one. The five settings of g_apMechanismRecord fix the order, and each one's byte
 * goes to that setting's main cell number on the backup device. A 16-bit mark in the init-flags
 * word says a copy is there. Every backup access runs inside OnBackupDevice, which switches the
 * FPGA's external-EEPROM selection and back.
 */
#include "firmware/control/mechanism_record.h"

#include "firmware/devices/eeprom.h"
#include "firmware/devices/eeprom_map.h"
#include "firmware/devices/parameter.h"
#include "firmware/devices/settings.h"
#include "firmware/hal/kernel.h"
#include "firmware/platform/fpga_regs.h"

CParameter* const g_apMechanismRecord[MECHANISM_RECORD_SETTINGS] = {
    &g_ParamRollBackFlag, &g_ParamRotationFlag, &g_ParamPrintpathFlag, &g_ParamRotationLockFlag,
    &g_ParamMainPinStatus};

namespace {

constexpr uint32_t kMainDevice = 0;
constexpr uint32_t kBackupDevice = 1;

// Each setting of the record is one byte in its main cell.
uint16_t CellOf(const CParameter* pParam) {
  // No spec gives cell 0, which both callers take as "no cell" and stop on.
  const SettingSpec* pSpec = FindSettingSpec(pParam);
  return pSpec != nullptr ? pSpec->usMainCell : 0;
}

// The backup device selected for the body; the main one again after.
template <typename Body>
int32_t OnBackupDevice(Body body) {
  g_FpgaMain.SelectExternalEeprom(kBackupDevice);
  // The result is held until the main device is selected again, so even a failing body leaves the
  // main device selected.
  const int32_t lResult = body();
  g_FpgaMain.SelectExternalEeprom(kMainDevice);
  return lResult;
}

int32_t WriteMark(uint16_t usMark) {
  // The mark is stored low byte first: 0x4B52 puts 0x52 at the flags address and 0x4B after it.
  // The high byte is written only after the low one succeeds.
  int32_t lResult = g_Eeprom.WriteByte(EEPROM_INIT_FLAGS_ADDR, static_cast<uint8_t>(usMark & 0xFFu));
  if (lResult == 0) lResult = g_Eeprom.WriteByte(EEPROM_INIT_FLAGS_ADDR + 1, static_cast<uint8_t>(usMark >> 8));
  return lResult;
}

int32_t ReadMark(uint16_t* pusMark) {
  uint8_t ucLow = 0, ucHigh = 0;
  int32_t lResult = g_Eeprom.ReadByte(EEPROM_INIT_FLAGS_ADDR, &ucLow);
  if (lResult == 0) lResult = g_Eeprom.ReadByte(EEPROM_INIT_FLAGS_ADDR + 1, &ucHigh);
  *pusMark = static_cast<uint16_t>(ucLow | (ucHigh << 8));
  return lResult;
}

}  // namespace

void ReadMechanismRecord(int32_t alValues[MECHANISM_RECORD_SETTINGS]) {
  for (uint32_t i = 0; i < MECHANISM_RECORD_SETTINGS; ++i) g_apMechanismRecord[i]->GetValue(&alValues[i]);
}

void WriteMechanismRecord(const int32_t alValues[MECHANISM_RECORD_SETTINGS]) {
  for (uint32_t i = 0; i < MECHANISM_RECORD_SETTINGS; ++i) g_apMechanismRecord[i]->SetValue(alValues[i]);
}

int32_t KeepMechanismRecordInBackup() {
  int32_t alValues[MECHANISM_RECORD_SETTINGS] = {};
  ReadMechanismRecord(alValues);
  return OnBackupDevice([&alValues]() -> int32_t {
    for (uint32_t i = 0; i < MECHANISM_RECORD_SETTINGS; ++i) {
      const uint16_t usCell = CellOf(g_apMechanismRecord[i]);
      if (usCell == 0) return -1;
      // Only the low byte of each value is stored, so the values that survive are those from 0 to
      // 255.
      const int32_t lResult = g_Eeprom.WriteByte(usCell, static_cast<uint8_t>(alValues[i] & 0xFF));
      if (lResult != 0) return lResult;
    }
    // The mark comes last, so a failed cell write leaves no mark, and the restore then does
    // nothing.
    return WriteMark(MECHANISM_RECORD_KEPT_MARK);
  });
}

int32_t RestoreKeptMechanismRecord() {
  int32_t alValues[MECHANISM_RECORD_SETTINGS] = {};
  const int32_t lKept = OnBackupDevice([&alValues]() -> int32_t {
    uint16_t usMark = 0;
    // A failed read or any other word counts as nothing kept, and the caller returns 0.
    if (ReadMark(&usMark) != 0 || usMark != MECHANISM_RECORD_KEPT_MARK) return 0;
    for (uint32_t i = 0; i < MECHANISM_RECORD_SETTINGS; ++i) {
      uint8_t ucValue = 0;
      const uint16_t usCell = CellOf(g_apMechanismRecord[i]);
      if (usCell == 0 || g_Eeprom.ReadByte(usCell, &ucValue) != 0) return 0;
      alValues[i] = ucValue;
    }
    return 1;
  });
  if (lKept == 0) return 0;
  // Into the main EEPROM first: a power cut before the mark is cleared
  // only restores the same values again.
  WriteMechanismRecord(alValues);
  // With the mark cleared, later start-ups skip the restore.
  OnBackupDevice([]() -> int32_t { return WriteMark(0); });
  syslog(LOG_EMERG, "[MAIN] Mechanism record kept across the parameter reset");
  return 1;
}
