// The service screens that reach past a restart, on one printer booted in
// turn: the EEPROM undo declined and accepted (the backup's bytes 20-511
// come back, but for the settings that record where the mechanism stands,
// and the printer restarts and reaches its ready line), the CIS calibration
// backup restored (its bytes from the calibration image; the settings that
// record where the mechanism stands are not among them, and the printer
// restarts and reaches its ready line), the parameter reset (defaults at
// the next boot, the serial numbers' among them, so that the CIS
// calibration made for the printer's serial number is refused with
// "Control Error 26" and then the serial number itself), and a setting
// stored in a menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "firmware/devices/eeprom_cells.h"
#include "firmware/devices/serial_number.h"
#include "firmware/devices/settings.h"
#include "firmware/platform/fpga_regs.h"
#include "firmware/printengine/cis.h"
#include "firmware/service/reset_screens.h"
#include "firmware/service/value_editors.h"
#include "sim/memory/nor_flash.h"
#include "sim/panel/panel.h"
#include "sim/state_dir.h"
#include "tests/support/forked_boots.h"

namespace {

using testsupport::Ms;

// Exit codes of a boot: 0 as expected, else the step that went wrong.
enum : int { kOk = 0, kNotSettled = 1, kNoQuestion = 2, kNoReset = 3, kUnexpectedReset = 4, kWrongValue = 5 };

constexpr int32_t kBackupValue = 5;
constexpr int32_t kBoardValue = 7;

// The start-up is over once the main loop runs a step between two passes.
// (After a restore the start-up takes longer: it finds the head units'
// copies differ from the restored settings; the settings a restore or reset
// brings may then stop the printer with an error, which leaves the values
// readable.)
bool InMainLoop(sim::Machine& m) {
  return m.RunStep([] {}, testsupport::kSettleToReady);
}
// A screen opened at a pass shows once the printer is ready: the passes of
// the power-on's ribbon initialisation and paper reload come first.
bool ReadyForAScreen(sim::Machine& m) {
  return testsupport::RunToReadyLine(m) && InMainLoop(m);
}

sim::LcdController& Lcd(sim::Machine& m) { return *m.GetBoard().FindDevice<sim::LcdController>(); }

bool Shown(sim::Machine& m, const std::string& text) {
  return m.RunUntil([&] { return Lcd(m).Visible() == text; }, Ms(3000)) == sim::RunResult::ConditionMet;
}
void Tap(sim::Machine& m, sim::PanelKey key) {
  m.Keys().Tap(key, Ms(200), Ms(50));
  m.RunFor(Ms(350));
}
int32_t ValueIn(sim::Machine& m, const CParameter& param) {
  static int32_t s_lValue;
  s_lValue = -1000;
  m.RunStep([&] { param.GetValue(&s_lValue); }, Ms(60000));
  return s_lValue;
}
int32_t DefaultOf(const CParameter& param) {
  int32_t lValue = 0;
  param.GetDefault(&lValue);
  return lValue;
}

// "Top L" holds 5 in the backup EEPROM and 7 in the board's.
void StoreDifferentValues(sim::Machine& m) {
  m.RunStep(
      [] {
        g_FpgaMain.SelectExternalEeprom(1);
        g_ParamTopOffsetL.SetValue(kBackupValue);
        g_FpgaMain.SelectExternalEeprom(0);
        g_ParamTopOffsetL.SetValue(kBoardValue);
      },
      Ms(2000));
}

// What a screen's restart brings back into the board's EEPROM.
enum class Restore : uint8_t {
  Nothing,  // no restart
  EepromBackup,  // bytes 20-511 from the backup EEPROM
  CisBackup,     // the CIS backup bytes from the calibration image in flash
};

struct Scenario {
  const char* what;
  void (*pfnScreen)();
  const char* question;
  std::vector<sim::PanelKey> keys;
  Restore restore;
  int32_t lNextBoot;            // "Top L" at the next boot; INT32_MIN: its default
  const char* pszNextBootLine;  // where the next boot's start-up ends
  const char* pszSerial;        // the serial number it reads
};

constexpr int32_t kDefault = INT32_MIN;
constexpr const char* kReady = testsupport::kReadyLine;

// The settings that record where the mechanism stands, by their main
// EEPROM byte: "RollBack Flag", "Rotation Flag", "Printpath Flag",
// "RotationLockFlag", "MainPinStatus". The power-on's paper reload changes
// "Printpath Flag" and "MainPinStatus" after the start-up's backup copy.
CParameter* const kMechanismRecord[] = {&g_ParamRollBackFlag, &g_ParamRotationFlag, &g_ParamPrintpathFlag,
                                        &g_ParamRotationLockFlag, &g_ParamMainPinStatus};
constexpr uint32_t kMechanismRecordBytes[] = {126, 127, 128, 197, 384};
// The record's values just before the undo, written by the boot.
constexpr char kRecordFile[] = "mechanism-record-before-undo";

// The CIS backup's first byte in the board's EEPROM, and that byte as the
// calibration image in flash holds it.
constexpr uint32_t kFirstCisBackupByte = 187;
constexpr uint8_t kForeignCisByte = 0x5A;
uint8_t FirstCisBackupItem(const std::vector<uint8_t>& flash) {
  uint16_t ausItems[CIS_BACKUP_ITEMS] = {};
  const size_t at = CIS_CALIB_FLASH - sim::NorFlash::kBase;
  if (flash.size() < at + CIS_CALIB_IMAGE_BYTES) return 0;
  CisUnpackBackup(flash.data() + at, ausItems);
  return static_cast<uint8_t>(ausItems[0]);
}

std::string SerialIn(sim::Machine& m) {
  static char s_acSerial[SERIAL_NO_LENGTH];
  m.RunStep([] { GetSerialNumber(s_acSerial); }, Ms(2000));
  return std::string(s_acSerial, SERIAL_NO_LENGTH);
}

// The next boot after the screen's: its line, the value and serial number.
int NextBoot(const Scenario& s, sim::MachineOptions options) {
  sim::Machine m(std::move(options));
  const std::string line = s.pszNextBootLine;
  m.RunUntil([&] { return Lcd(m).Visible() == line; }, testsupport::kSettleToReady);
  if (Lcd(m).Visible() != line || !InMainLoop(m)) return kNotSettled;
  const int32_t lWanted = s.lNextBoot == kDefault ? DefaultOf(g_ParamTopOffsetL) : s.lNextBoot;
  return ValueIn(m, g_ParamTopOffsetL) == lWanted && SerialIn(m) == s.pszSerial ? kOk : kWrongValue;
}

// Every scenario's first boot up to its screen: ready, with values stored
// that differ from the backup's.
int ReadyWithDifferentValues(sim::Machine& m) {
  if (!ReadyForAScreen(m)) return kNotSettled;
  StoreDifferentValues(m);
  return kOk;
}

// The rest of the first boot: the scenario's screen and its keys.
int ScreenOfTheFirstBoot(const Scenario& s, sim::Machine& m, const std::string& dir) {
  if (s.restore == Restore::CisBackup) {
    m.RunStep([] { g_apCisBackupCells[0]->Write(&kForeignCisByte); }, Ms(2000));
  }
  {
    std::ofstream record(dir + "/" + kRecordFile);
    for (const CParameter* pParam : kMechanismRecord) record << ValueIn(m, *pParam) << "\n";
  }
  m.AtNextPass(s.pfnScreen);
  if (!Shown(m, s.question)) return kNoQuestion;
  for (sim::PanelKey key : s.keys) Tap(m, key);
  const sim::RunResult r = m.RunFor(Ms(30000));
  if (s.restore != Restore::Nothing) return r == sim::RunResult::Reset ? kOk : kNoReset;
  return r == sim::RunResult::Reset ? kUnexpectedReset : kOk;
}

TEST(ServiceScreenBoots, UndoResetAndStoredSettingsAtTheNextBoot) {
  const char* const kSample = testsupport::kSampleSerial;
  const Scenario scenarios[] = {
      {"EEPROM Undo declined", EepromUndoScreen, "OK ?            ", {sim::PanelKey::Clear}, Restore::Nothing,
       kBoardValue, kReady, kSample},
      {"EEPROM Undo", EepromUndoScreen, "OK ?            ", {sim::PanelKey::Enter}, Restore::EepromBackup,
       kBackupValue, kReady, kSample},
      // The sample printer's "CisWrProgress" is 0: the screen says so, and
      // Enter leads to the restore question.
      {"Cis Calib Backup restored", CisCalibBackupScreen, "Backup No Data  ",
       {sim::PanelKey::Enter, sim::PanelKey::Enter}, Restore::CisBackup, kBoardValue, kReady, kSample},
      {"Parameter Reset declined", ParameterResetScreen, "RESET ?         ", {sim::PanelKey::Feed}, Restore::Nothing,
       kBoardValue, kReady, kSample},
      {"Parameter Reset", ParameterResetScreen, "RESET ?         ", {sim::PanelKey::Enter}, Restore::Nothing, kDefault,
       "Control Error 26", "R0000000"},
  };
  // One boot to ready for all of them: each scenario's printer takes a
  // forked copy of it as its first boot, from its screen on.
  constexpr size_t kScenarios = std::size(scenarios);
  testsupport::ForkedBoots sample;
  sample.ProvisionSamplePrinter();
  std::vector<testsupport::ForkedBoots> printers(kScenarios);
  const std::vector<int> first = sample.RunBranches(printers, ReadyWithDifferentValues, [&](size_t i, sim::Machine& m) {
    return ScreenOfTheFirstBoot(scenarios[i], m, printers[i].Dir());
  });
  for (size_t i = 0; i < kScenarios; ++i) {
    const Scenario& s = scenarios[i];
    testsupport::ForkedBoots& printer = printers[i];
    SCOPED_TRACE(s.what);
    EXPECT_EQ(first[i], kOk);
    if (s.restore != Restore::Nothing) {
      const std::vector<uint8_t> main = printer.ReadBytes(sim::StateDir::kMainEepromFile);
      const std::vector<uint8_t> backup = printer.ReadBytes(sim::StateDir::kBackupEepromFile);
      ASSERT_GE(main.size(), 512u);
      ASSERT_GE(backup.size(), 512u);
      // Neither restore takes the mechanism back to where it stood at an
      // older copy.
      std::ifstream record(printer.Path(kRecordFile));
      uint32_t ulDiffering = 0;
      for (uint32_t ulByte : kMechanismRecordBytes) {
        int32_t lBefore = -1;
        record >> lBefore;
        EXPECT_EQ(main[ulByte], lBefore) << "byte " << ulByte << " keeps the board's value";
        ulDiffering += main[ulByte] != backup[ulByte] ? 1 : 0;
      }
      EXPECT_EQ(ulDiffering, 2u) << "the paper reload's path and pinch records differ from the backup's";
      if (s.restore == Restore::CisBackup) {
        const uint8_t ucImage = FirstCisBackupItem(printer.ReadBytes("flash.bin"));
        EXPECT_NE(ucImage, kForeignCisByte);
        EXPECT_EQ(main[kFirstCisBackupByte], ucImage) << "the CIS backup comes from the calibration image";
      }
      for (uint32_t ulByte = 20; ulByte < 512 && s.restore == Restore::EepromBackup; ++ulByte) {
        if (std::find(std::begin(kMechanismRecordBytes), std::end(kMechanismRecordBytes), ulByte) !=
            std::end(kMechanismRecordBytes)) {
          continue;
        }
        EXPECT_EQ(main[ulByte], backup[ulByte]) << "byte " << ulByte << " comes from the backup";
      }
    }
    EXPECT_EQ(printer.Run(1, [&](int, sim::MachineOptions options) { return NextBoot(s, std::move(options)); }),
              std::vector<int>{kOk});
  }
}

// After a parameter reset the start-up stops at the errors of the numbers
// the reset returned to their defaults, one at a time: the CIS calibration's
// serial number no longer matches the calibration image ("Control Error
// 26"); written back as a calibration update writes it, the printer's own
// serial number "R0000000" stops the next start-up in User Mode ("Serial
// No. Error"); written back too, the printer starts up to its ready line.
// The settings that record where the mechanism stands are not reset: the
// start-up finds them as the mechanism left them (with the paper path at
// its default it would lower the main pinch on side R while the paper lies
// in unit L's path, "Mecha Error 37").
TEST(ServiceScreenBoots, AfterAParameterResetAndTheSerialNumbersWrittenBackThePrinterIsReady) {
  testsupport::ForkedBoots printer;
  printer.ProvisionSamplePrinter();
  const std::vector<uint8_t> flash = printer.ReadBytes("flash.bin");
  const size_t at = CIS_CALIB_SERIAL_FLASH - sim::NorFlash::kBase;
  ASSERT_GE(flash.size(), at + CIS_CALIB_SERIAL_BYTES);
  static uint8_t s_aucCalibSerial[CIS_CALIB_SERIAL_BYTES];
  std::copy_n(flash.begin() + static_cast<std::ptrdiff_t>(at), CIS_CALIB_SERIAL_BYTES, s_aucCalibSerial);
  const char* const kStops[] = {nullptr, "Control Error 26", "Serial No. Error", kReady};
  const auto record = [](sim::Machine& m) {
    std::string values;
    for (const CParameter* pParam : kMechanismRecord) values += std::to_string(ValueIn(m, *pParam)) + " ";
    return values;
  };
  const std::vector<int> codes = printer.Run(4, [&](int index, sim::MachineOptions options) {
    sim::Machine m(std::move(options));
    if (index == 0) {
      if (!ReadyForAScreen(m)) return kNotSettled;
      std::ofstream(printer.Path(kRecordFile)) << record(m);
      m.AtNextPass(ParameterResetScreen);
      if (!Shown(m, "RESET ?         ")) return kNoQuestion;
      Tap(m, sim::PanelKey::Enter);
      return m.RunFor(Ms(3000)) == sim::RunResult::Reset ? kUnexpectedReset : kOk;
    }
    const std::string line = kStops[index];
    m.RunUntil([&] { return Lcd(m).Visible() == line; }, testsupport::kSettleToReady);
    if (Lcd(m).Visible() != line || !InMainLoop(m)) {
      std::fprintf(stderr, "boot %d shows \"%s\"\n", index, Lcd(m).Visible().c_str());
      return kNotSettled;
    }
    std::string before;
    std::getline(std::ifstream(printer.Path(kRecordFile)), before);
    if (record(m) != before) {
      std::fprintf(stderr, "boot %d: mechanism record %s, before the reset %s\n", index, record(m).c_str(),
                   before.c_str());
      return kWrongValue;
    }
    if (SerialIn(m) != (index == 3 ? testsupport::kSampleSerial : "R0000000")) return kWrongValue;
    if (index == 1) m.RunStep([] { g_CellCisCalibSerial.Write(s_aucCalibSerial); }, Ms(2000));
    if (index == 2) m.RunStep([] { SetSerialNumber(testsupport::kSampleSerial); }, Ms(2000));
    return kOk;
  });
  EXPECT_EQ(codes, (std::vector<int>{kOk, kOk, kOk, kOk}));
}

// "DensityLm" edited to 100.1 and stored with Enter keeps its value across
// a restart.
TEST(ServiceScreenBoots, AValueStoredInAnEditorSurvivesARestart) {
  testsupport::ForkedBoots printer;
  printer.ProvisionSamplePrinter();
  const std::vector<int> codes = printer.Run(2, [](int index, sim::MachineOptions options) {
    sim::Machine m(std::move(options));
    if (index == 1) {
      if (!InMainLoop(m)) return kNotSettled;
      return ValueIn(m, g_ParamDensityLmL) == 100 && ValueIn(m, g_ParamDensityLmMinorL) == 1 ? kOk : kWrongValue;
    }
    if (!ReadyForAScreen(m)) return kNotSettled;
    m.RunStep(
        [] {
          g_ParamDensityLmL.SetValue(100);
          g_ParamDensityLmMinorL.SetValue(0);
        },
        Ms(2000));
    m.AtNextPass([] { EditParamPair(&g_ParamDensityLmL, &g_ParamDensityLmMinorL); });
    if (!Shown(m, "DensityLm  100.0")) return kNoQuestion;
    Tap(m, sim::PanelKey::Inc);
    Tap(m, sim::PanelKey::Enter);
    Tap(m, sim::PanelKey::Clear);
    m.RunFor(Ms(500));
    return kOk;
  });
  EXPECT_EQ(codes, (std::vector<int>{kOk, kOk}));
}

}  // namespace
