// The settings that record where the mechanism stands: the carousel's
// position and lock, the paper path, the main pinch roller and a stopped
// print's roll-back. The start-up drives the mechanism from them, so an
// operation that returns the EEPROM to an older or a default state keeps
// them as the mechanism left them.
//
// A parameter reset (every cell to its default at the next start) keeps
// them in the backup EEPROM device, which the start-up's format leaves
// alone: their own cells there, and the device's init-flags word (unused
// on the backup device: a backup copies the main EEPROM's, which the
// start-up has cleared by then) set to a mark. The start-up puts them back
// into the main EEPROM before the mechanism starts and before the backup
// copy, and clears the mark.
#pragma once

#include <cstdint>

class CParameter;

constexpr uint32_t MECHANISM_RECORD_SETTINGS = 5;
extern CParameter* const g_apMechanismRecord[MECHANISM_RECORD_SETTINGS];

// The mark in the backup device's init-flags word (bytes 18 low and 19
// high): neither a cleared word (0) nor an erased device (0xFFFF).
constexpr uint16_t MECHANISM_RECORD_KEPT_MARK = 0x4B52;

// The record's values, in the list's order.
void ReadMechanismRecord(int32_t alValues[MECHANISM_RECORD_SETTINGS]);
// Each setting := its value (stored in the main EEPROM).
void WriteMechanismRecord(const int32_t alValues[MECHANISM_RECORD_SETTINGS]);

// The record's current values into their cells of the backup device, then
// the mark: 0, or the first failing write's result (the main device is
// selected again either way).
int32_t KeepMechanismRecordInBackup();
// The start-up step: with the mark on the backup device, the record from
// there into the settings and the mark cleared; nothing without it. 1 when
// the record was restored, else 0.
int32_t RestoreKeptMechanismRecord();
