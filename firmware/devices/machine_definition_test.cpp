// The machine definition's tables: the EEPROM map's byte ownership and CIS
// backup order, the settings' labels and storage, the host id tables, the
// wiring tables and the order rules of the construction list.
#include "firmware/devices/machine_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "firmware/control/leds.h"
#include "firmware/devices/eeprom_cells.h"
#include "firmware/devices/host_id_tables.h"
#include "firmware/devices/life_counters.h"
#include "firmware/devices/machine_actuators.h"
#include "firmware/devices/machine_ports.h"
#include "firmware/devices/sensors.h"
#include "firmware/devices/settings.h"
#include "firmware/devices/stepper.h"
#include "tests/support/stored_eeprom_layout.h"

namespace {

// ---- the EEPROM map ----------------------------------------------------------------------

TEST(EepromMap, NoByteHasTwoCellsAndOnlyTheHeadVoltagesLieOn224To253) {
  // One slot per byte of the main EEPROM, holding the row index of the cell that claims it, or -1
  // while no cell has claimed it.
  std::vector<int> owner(EEPROM_MAIN_BYTES, -1);
  for (uint32_t i = 0; i < EEPROM_MAIN_CELL_COUNT; ++i) {
    const EepromCellSpec& cell = kMainEepromCells[i];
    // A cell claims the half-open range from its address over usSize bytes; a two-byte cell at 224
    // claims 224 and 225.
    for (uint32_t b = cell.usAddress; b < cell.usAddress + cell.usSize; ++b) {
      // The ASSERT ends the test before owner[b] could be indexed past the end of the map.
      ASSERT_LT(b, EEPROM_MAIN_BYTES);
      EXPECT_EQ(owner[b], -1) << "byte " << b << " named by two cells";
      owner[b] = static_cast<int>(i);
    }
  }
  // The head voltages own 224-253, two bytes each, 238-239 unused: the
  // wait settings have no bytes there.
  std::set<uint32_t> thvCells;
  // Collects the main-cell addresses of the settings whose label starts with "THV ", as a set so a
  // repeated address counts once.
  for (const SettingSpec& entry : g_aSettingSpecs) {
    if (std::strncmp(entry.pszLabel, "THV ", 4) == 0) thvCells.insert(entry.usMainCell);
  }
  // Fourteen two-byte cells cover 28 bytes, which is the 30 bytes of 224-253 less the two unused
  // ones.
  EXPECT_EQ(thvCells.size(), 14u);
  // Each byte in the range is either one of the two unowned bytes or belongs to a row whose start
  // address is a THV cell, so the second byte of a cell maps back to its start.
  for (uint32_t b = 224; b <= 253; ++b) {
    if (b == 238 || b == 239) {
      EXPECT_EQ(owner[b], -1) << b;
      continue;
    }
    // Stops before kMainEepromCells would be indexed with -1.
    ASSERT_NE(owner[b], -1) << b;
    EXPECT_TRUE(thvCells.count(kMainEepromCells[owner[b]].usAddress)) << "byte " << b;
  }
}

// Every cell of both maps: address, size, default and version as EEPROMs in
// the field hold them, and no cell beyond those.
TEST(EepromMap, EveryCellHasTheStoredAddressSizeDefaultAndVersion) {
  // Pairs the expected stored bytes with the firmware's table and its lookup, so the main and head
  // maps run through one loop.
  struct Map {
    const char* pszName;
    std::vector<testsupport::StoredCellBytes> expected;
    const EepromCellSpec* pCells;
    uint32_t ulCount;
    int32_t (*find)(uint32_t);
  };
  // Each ExpandStoredCells result is read as a list of cells, each with an address, a version and
  // its default bytes.
  const Map maps[] = {
      {"main", testsupport::ExpandStoredCells(testsupport::kStoredMainCells), kMainEepromCells,
       EEPROM_MAIN_CELL_COUNT, FindMainEepromRow},
      {"head", testsupport::ExpandStoredCells(testsupport::kStoredHeadCells), kHeadEepromCells,
       EEPROM_HEAD_CELL_COUNT, FindHeadEepromRow},
  };
  for (const Map& map : maps) {
    // Equal counts, with every stored address finding a row, leave no row in the table that the
    // stored layout lacks.
    EXPECT_EQ(map.ulCount, map.expected.size()) << map.pszName;
    for (const testsupport::StoredCellBytes& want : map.expected) {
      // A negative row means the address is not in the table; the ASSERT stops before pCells is
      // indexed with it.
      const int32_t lRow = map.find(want.usAddress);
      ASSERT_GE(lRow, 0) << map.pszName << " cell " << want.usAddress;
      const EepromCellSpec& cell = map.pCells[lRow];
      // The size must equal the number of stored default bytes, and aucDefault is then compared
      // over exactly usSize bytes.
      EXPECT_EQ(cell.usSize, want.bytes.size()) << map.pszName << " cell " << want.usAddress;
      EXPECT_EQ(cell.usVersion, want.usVersion) << map.pszName << " cell " << want.usAddress;
      EXPECT_EQ(std::vector<uint8_t>(cell.aucDefault, cell.aucDefault + cell.usSize), want.bytes)
          << map.pszName << " cell " << want.usAddress;
    }
  }
}

TEST(EepromMap, TheCisBackupTableFollowsTheMarkedRowsInTheStoredOrder) {
  // 187-191, 220-223, 326-347, 352-363, 441-511, then two empty words.
  std::vector<uint32_t> expected;
  // Expands the inclusive ranges in stored order: 5 + 4 + 22 + 12 + 71 gives 114 addresses, which
  // must equal CIS_BACKUP_CELL_COUNT.
  for (auto [first, last] : {std::pair{187u, 191u}, {220u, 223u}, {326u, 347u}, {352u, 363u}, {441u, 511u}}) {
    for (uint32_t a = first; a <= last; ++a) expected.push_back(a);
  }
  ASSERT_EQ(expected.size(), CIS_BACKUP_CELL_COUNT);
  for (uint32_t i = 0; i < CIS_BACKUP_CELL_COUNT; ++i) {
    // The slot at position i must be the cell at the i-th address; the second check keeps a null
    // slot from passing when the lookup also gives null.
    EXPECT_EQ(g_apCisBackupCells[i], FindMainEepromCell(expected[i])) << i;
    EXPECT_NE(g_apCisBackupCells[i], nullptr) << i;
  }
  // The table is read two slots past its count, and both must be null.
  EXPECT_EQ(g_apCisBackupCells[CIS_BACKUP_CELL_COUNT], nullptr);
  EXPECT_EQ(g_apCisBackupCells[CIS_BACKUP_CELL_COUNT + 1], nullptr);
}

// For a stored layout version, the cells with a higher version are the ones that take their
// defaults; the sets hold distinct versions, not cells.
TEST(EepromMap, ALayoutVersionGivesDefaultsToExactlyTheNewerCells) {
  struct Case {
    uint16_t stored;
    std::set<uint16_t> versions;
  };
  // A layout stored at version 45 has eight newer versions; one stored at 279 has only 641.
  for (const Case& c : {Case{45, {47, 49, 50, 52, 264, 278, 279, 641}}, Case{279, {641}}}) {
    std::set<uint16_t> newer;
    for (const EepromCellSpec& cell : kMainEepromCells) {
      if (cell.usVersion > c.stored) newer.insert(cell.usVersion);
    }
    EXPECT_EQ(newer, c.versions) << c.stored;
  }
  // Counts cells rather than versions, so exactly one cell carries the version above 279.
  uint32_t ulAbove279 = 0;
  for (const EepromCellSpec& cell : kMainEepromCells) ulAbove279 += cell.usVersion > 279 ? 1 : 0;
  EXPECT_EQ(ulAbove279, 1u) << "only the \"Time [sec]\" cell (118)";
}

// ---- the settings ------------------------------------------------------------------------

TEST(SettingsTable, LabelsAndStorageFitTheirCells) {
  // The labels allowed 17 characters instead of the 16 that all other non-blank, non-slit labels
  // must have.
  const std::set<std::string> kLong17 = {"FeedRollDiam     ", "Stp/Lx1000       ", "ExitPrint1       ",
                                         "DonorHomePosi    ", "Key Enable       ", "ReclaimL Lv.     ",
                                         "ReclaimN Lv.     ", "ReclaimL2Lv.     "};
  uint32_t ulBlank = 0;
  std::set<uint16_t> mainCells;
  for (const SettingSpec& entry : g_aSettingSpecs) {
    const std::string label = entry.pszLabel;
    // A label of 32 spaces counts as blank; rfind with position 0 tests for a "Slit" prefix, and
    // those labels must be 14 characters.
    if (label == std::string(32, ' ')) {
      ++ulBlank;
    } else if (kLong17.count(label)) {
      EXPECT_EQ(label.size(), 17u);
    } else if (label == "Paper Mode         ") {
      EXPECT_EQ(label.size(), 19u);
    } else if (label.rfind("Slit", 0) == 0) {
      EXPECT_EQ(label.size(), 14u) << label;
    } else {
      EXPECT_EQ(label.size(), 16u) << "|" << label << "|";
    }
    // Every range must be non-empty, including those of settings kept in RAM.
    EXPECT_LE(entry.lMin, entry.lMax) << label;
    // A main cell of 0 marks a setting without EEPROM storage; only stored settings go through the
    // uniqueness and fit checks.
    if (entry.usMainCell == 0) continue;
    // insert returns false when another setting already took this cell.
    EXPECT_TRUE(mainCells.insert(entry.usMainCell).second) << "cell " << entry.usMainCell << " has two settings";
    const int32_t lRow = FindMainEepromRow(entry.usMainCell);
    ASSERT_GE(lRow, 0) << label;
    // The cell holds 8 bits per byte; a signed range must lie within -2^(n-1) to 2^(n-1)-1, an
    // unsigned one below 2^n. For example, 0..256 on one byte fails because 256 < 256 is false,
    // while -128..127 on one byte fits. The 64-bit shift keeps 2^32 representable for four-byte
    // cells.
    const uint32_t ulBits = 8 * kMainEepromCells[lRow].usSize;
    const bool bFits = entry.lMin < 0 ? entry.lMin >= -(1ll << (ulBits - 1)) && entry.lMax < (1ll << (ulBits - 1))
                                     : entry.lMax < (1ll << ulBits);
    // The one exception: "TProtectL Lv" 0..256 on one byte, which the
    // setting refuses beyond its cell.
    EXPECT_EQ(bFits, label != "TProtectL Lv    ") << label;
  }
  // The 32-space labels counted above; these are the head revision settings among them, as the id
  // table below shows.
  EXPECT_EQ(ulBlank, 7u);
}

// Left and right densities have their own main cells but share head cell 64, told apart by the
// head unit each one writes.
TEST(SettingsTable, DensitiesCarryTheirOwnUnitsHeadCellFirst) {
  const SettingSpec* pL = FindSettingSpec(&g_ParamDensityYmcL);
  const SettingSpec* pR = FindSettingSpec(&g_ParamDensityYmcR);
  ASSERT_TRUE(pL && pR);
  EXPECT_EQ(pL->usMainCell, 58);
  EXPECT_EQ(pR->usMainCell, 80);
  EXPECT_EQ(pL->eHeadCells, SETTING_HEAD_UNIT_L);
  EXPECT_EQ(pR->eHeadCells, SETTING_HEAD_UNIT_R);
  EXPECT_EQ(pL->usHeadCell, 64);
  EXPECT_EQ(pR->usHeadCell, 64);
  // The wait setting has no main cell, and its default is 0.
  const SettingSpec* pWait = FindSettingSpec(&g_ParamWait10ms);
  ASSERT_TRUE(pWait);
  EXPECT_EQ(pWait->usMainCell, 0) << "the waits live in RAM";
  EXPECT_EQ(pWait->lDefault, 0);
}

// ---- the host id tables ------------------------------------------------------------------

TEST(HostIdTables, SettingsAndCountersByIdAndTheIdsThatDoNotExist) {
  // Walks every id below HOST_PARAM_ID_COUNT and counts each kind, checking that settings stay
  // within 1-180 and counters within 225-255.
  uint32_t ulSettings = 0, ulCounters = 0;
  for (uint32_t id = 0; id < HOST_PARAM_ID_COUNT; ++id) {
    const HostParamEntry& e = FindHostParam(id);
    if (e.eKind == HOST_PARAM_SETTING) {
      ++ulSettings;
      EXPECT_TRUE(id >= 1 && id <= 180) << id;
      EXPECT_NE(e.pParam, nullptr);
    } else if (e.eKind == HOST_PARAM_COUNTER) {
      ++ulCounters;
      EXPECT_TRUE(id >= 225 && id <= 255) << id;
      EXPECT_NE(e.pCounter, nullptr);
    }
  }
  // 82 settings and 20 counters give the 102 listed ids that the full table test below expects.
  EXPECT_EQ(ulSettings, 82u);
  EXPECT_EQ(ulCounters, 20u);
  // Ids in the gaps and ids at or beyond the table's end, up to 0xFFFFFFFF, must all read as none
  // instead of reaching another entry.
  for (uint32_t id : {0u, 6u, 13u, 181u, 224u, 238u, 239u, 246u, 254u, 256u, 0xFFFFFFFFu}) {
    EXPECT_EQ(FindHostParam(id).eKind, HOST_PARAM_NONE) << id;
  }
  EXPECT_EQ(FindHostParam(129).pParam, &g_ParamEngineVersion);
  EXPECT_STREQ(FindSettingSpec(FindHostParam(129).pParam)->pszLabel, "Engine Version  ");
  // Ids 177-180 reach the four head revision settings in order; for i = 2, id 179 reaches
  // g_ParamHeadRevInt1 with main cell 31 and head cell 78.
  const CParameter* const apHeadInfo[] = {&g_ParamHeadRev1, &g_ParamHeadRev2, &g_ParamHeadRevInt1,
                                          &g_ParamHeadRevInt2};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(FindHostParam(177 + i).pParam, apHeadInfo[i]);
    EXPECT_EQ(FindSettingSpec(apHeadInfo[i])->usMainCell, 29 + i);
    EXPECT_EQ(FindSettingSpec(apHeadInfo[i])->usHeadCell, 76 + i);
  }
  // The first and last counter ids and one in between.
  EXPECT_EQ(FindHostParam(225).pCounter, &g_CounterTotal);
  EXPECT_EQ(FindHostParam(245).pCounter, &g_CounterHeadPrintsR);
  EXPECT_EQ(FindHostParam(255).pCounter, &g_CounterMainPin);
  // The diagnosis rows built so far; the others read as none.
  EXPECT_EQ(FindDiagDevice(37).pPanelLed, &g_LedPower);
  EXPECT_EQ(FindDiagDevice(39).pPanelLed, &g_LedError);
  // Diagnosis ids 0 and 1 are the two main steppers; 4 and 46 have no device.
  EXPECT_EQ(FindDiagDevice(0).pStepper, &g_StpmtrMain);
  EXPECT_EQ(FindDiagDevice(1).pStepper, &g_StpmtrSub);
  EXPECT_EQ(FindDiagDevice(1).eKind, DIAG_DEVICE_STEPPER);
  EXPECT_EQ(FindDiagDevice(4).eKind, DIAG_DEVICE_NONE);
  EXPECT_EQ(FindDiagDevice(46).eKind, DIAG_DEVICE_NONE);
}

// Every host parameter id with the object it reaches and that object's
// label; every id not listed reaches nothing.
struct SettingIdRow {
  uint32_t ulId;
  const CParameter* pParam;
  const char* pszLabel;
};
// Thirty-two spaces: the label of the head revision settings, counted as blank in the settings
// table test.
constexpr const char* kBlank32 = "                                ";
// Host setting ids in ascending order with the parameter each must reach and the label its spec
// must carry; several labels repeat between units or rows, so the pointer, not the label, tells
// the entries apart.
const SettingIdRow kSettingIdRows[] = {
    {1, &g_ParamThvYL, "THV Y L         "},           {2, &g_ParamThvML, "THV M L         "},
    {3, &g_ParamThvCL, "THV C L         "},           {4, &g_ParamThvMatteL, "THV MATTE L     "},
    {5, &g_ParamThvOPL, "THV OP L        "},          {7, &g_ParamThvSPL, "THV SP L        "},
    {8, &g_ParamThvYR, "THV Y R         "},           {9, &g_ParamThvMR, "THV M R         "},
    {10, &g_ParamThvCR, "THV C R         "},          {11, &g_ParamThvMatteR, "THV MATTE R     "},
    {12, &g_ParamThvOPR, "THV OP R        "},         {14, &g_ParamThvSPR, "THV SP R        "},
    {18, &g_ParamMatteRel1, "Matte Rel.1     "},      {19, &g_ParamMatteRel2, "Matte Rel.2     "},
    {20, &g_ParamMatteRel3, "Matte Rel.3     "},      {21, &g_ParamMatteRel4, "Matte Rel.4     "},
    {22, &g_ParamMatteAdjust, "Matte Adjust    "},    {25, &g_ParamWaitTime, "Time [sec]      "},
    {33, &g_ParamMatteGloss, "Matte Gloss     "},     {34, &g_ParamDeGlossBlk, "DeGloss Blk     "},
    {35, &g_ParamDeGlossWht, "DeGloss Wht     "},     {40, &g_ParamStickL, "Stick L         "},
    {41, &g_ParamStickR, "Stick R         "},         {49, &g_ParamDensityYmcL, "DensityYMC      "},
    {50, &g_ParamDensityLowL, "DensityLow      "},    {51, &g_ParamDensityLmL, "DensityLm       "},
    {52, &g_ParamDensityLmMinorL, "Density Lm Minor"}, {53, &g_ParamDensityMtL, "DensityMt       "},
    {54, &g_ParamDensityMtMinorL, "Density Mt2Minor"}, {55, &g_ParamDensityMt2L, "DensityMt2      "},
    {56, &g_ParamDensityMt2MinorL, "Density Mt2Minor"}, {65, &g_ParamDensityYmcR, "DensityYMC      "},
    {66, &g_ParamDensityLowR, "DensityLow      "},    {67, &g_ParamDensityLmR, "DensityLm       "},
    {68, &g_ParamDensityLmMinorR, "Density Lm Minor"}, {69, &g_ParamDensityMtR, "DensityMt       "},
    {70, &g_ParamDensityMtMinorR, "Density Mt2Minor"}, {71, &g_ParamDensityMt2R, "DensityMt2      "},
    {72, &g_ParamDensityMt2MinorR, "Density Mt2Minor"}, {81, &g_ParamDensitySpL, "DensitySP       "},
    {82, &g_ParamDensitySpR, "DensitySP       "},     {96, &g_ParamSliceRMark1L, "R.Mark1 L       "},
    {97, &g_ParamSliceRMark2L, "R.Mark2 L       "},   {98, &g_ParamSliceRMark3L, "R.Mark3 L       "},
    {99, &g_ParamSliceRMark4L, "R.Mark4 L       "},   {100, &g_ParamSliceRMark1R, "R.Mark1 R       "},
    {101, &g_ParamSliceRMark2R, "R.Mark2 R       "},  {102, &g_ParamSliceRMark3R, "R.Mark3 R       "},
    {103, &g_ParamSliceRMark4R, "R.Mark4 R       "},  {113, &g_ParamSlicePaperPath, "PaperPath       "},
    {114, &g_ParamSlicePosition, "Position        "}, {115, &g_ParamSlicePaperEnd, "PaperEnd        "},
    {116, &g_ParamSliceTopL, "Top L           "},     {117, &g_ParamSliceBarcodeL, "Barcode L       "},
    {119, &g_ParamSliceTopR, "Top R           "},     {120, &g_ParamSliceBarcodeR, "Barcode R       "},
    {129, &g_ParamEngineVersion, "Engine Version  "}, {145, &g_ParamTopOffsetL, "Top L           "},
    {146, &g_ParamSensorOffsetL, "Sensor L        "}, {147, &g_ParamSideAL, "Side A-L        "},
    {148, &g_ParamSideBR, "Side B-R        "},        {149, &g_ParamTopOffsetR, "Top R           "},
    {150, &g_ParamSensorOffsetR, "Sensor R        "}, {151, &g_ParamSideAR, "Side A-R        "},
    {152, &g_ParamSideBL, "Side B-L        "},        {153, &g_ParamCisOffsetL, "CisOffset L     "},
    {154, &g_ParamCisOffsetR, "CisOffset R     "},    {155, &g_ParamMgOffsetL, "MG Offset L     "},
    {156, &g_ParamMgOffsetR, "MG Offset R     "},     {157, &g_ParamCutterOffsetL, "Cutter L        "},
    {158, &g_ParamCutterOffsetR, "Cutter R        "}, {159, &g_ParamBorderOffsetL, "Border L        "},
    {160, &g_ParamBorderOffsetR, "Border R        "}, {164, &g_ParamHumidCorrect, "HumidCorrect    "},
    {165, &g_ParamTProtectLLv, "TProtectL Lv    "},   {166, &g_ParamTProtectLSW, "TProtectL SW    "},
    {168, &g_ParamPreheatSW, "Preheat SW      "},     {169, &g_ParamOpLevel, "OP Level        "},
    {177, &g_ParamHeadRev1, kBlank32},                 {178, &g_ParamHeadRev2, kBlank32},
    {179, &g_ParamHeadRevInt1, kBlank32},              {180, &g_ParamHeadRevInt2, kBlank32},
};

struct CounterIdRow {
  uint32_t ulId;
  const CLifeCounter* pCounter;
};
// The 20 counter ids; 238, 239 and 246-254 are absent and must read as none.
const CounterIdRow kCounterIdRows[] = {
    {225, &g_CounterTotal},       {226, &g_CounterMainte},      {227, &g_CounterTotalLengthL},
    {228, &g_CounterTotalLengthR}, {229, &g_CounterMntLengthL},  {230, &g_CounterMntLengthR},
    {231, &g_CounterTotalL},      {232, &g_CounterTotalR},      {233, &g_CounterMntL},
    {234, &g_CounterMntR},        {235, &g_CounterMediaPrn},    {236, &g_CounterMediaPrnL},
    {237, &g_CounterMediaPrnR},   {240, &g_CounterCut},         {241, &g_CounterCarousel},
    {242, &g_CounterHeadLengthL}, {243, &g_CounterHeadLengthR}, {244, &g_CounterHeadPrintsL},
    {245, &g_CounterHeadPrintsR}, {255, &g_CounterMainPin},
};

// Collects every listed id so that all remaining ids in the table can be checked to reach nothing.
TEST(HostIdTables, EveryParameterIdReachesItsOwnObject) {
  std::set<uint32_t> listed;
  for (const SettingIdRow& row : kSettingIdRows) {
    listed.insert(row.ulId);
    const HostParamEntry& e = FindHostParam(row.ulId);
    EXPECT_EQ(e.eKind, HOST_PARAM_SETTING) << row.ulId;
    EXPECT_EQ(e.pParam, row.pParam) << row.ulId;
    // The spec is looked up from the reached pointer, so the label check also fails when the id
    // reaches a parameter without a spec.
    const SettingSpec* pSpec = FindSettingSpec(e.pParam);
    ASSERT_NE(pSpec, nullptr) << row.ulId;
    EXPECT_STREQ(pSpec->pszLabel, row.pszLabel) << row.ulId;
  }
  for (const CounterIdRow& row : kCounterIdRows) {
    listed.insert(row.ulId);
    EXPECT_EQ(FindHostParam(row.ulId).eKind, HOST_PARAM_COUNTER) << row.ulId;
    EXPECT_EQ(FindHostParam(row.ulId).pCounter, row.pCounter) << row.ulId;
  }
  // Counts distinct ids, so a duplicated id in either table would show here.
  EXPECT_EQ(listed.size(), 102u);
  for (uint32_t id = 0; id < HOST_PARAM_ID_COUNT; ++id) {
    if (listed.count(id) == 0) {
      EXPECT_EQ(FindHostParam(id).eKind, HOST_PARAM_NONE) << id;
    }
  }
}

// The self-diagnosis sensor ids 8-30 by the labels the host's sub-commands
// name; ids 11, 17 and 18 have no sensor.
TEST(HostIdTables, DiagnosisSensorIdsReadTheirOwnSensors) {
  struct Row {
    uint32_t ulId;
    DiagDeviceKind eKind;
    const char* pszLabel;
  };
  // Ids 8-30 in order, each with its kind and the label its wiring row must give it; the three ids
  // without a sensor carry no label.
  const Row kRows[] = {
      {8, DIAG_DEVICE_AD_SENSOR, "Top L           "},      {9, DIAG_DEVICE_AD_SENSOR, "Position        "},
      {10, DIAG_DEVICE_AD_SENSOR, "PaperEmpty      "},     {11, DIAG_DEVICE_NONE, nullptr},
      {12, DIAG_DEVICE_AD_SENSOR, "EnvTherm        "},     {13, DIAG_DEVICE_AD_SENSOR, "H.Therm L       "},
      {14, DIAG_DEVICE_AD_SENSOR, "H.Therm R       "},     {15, DIAG_DEVICE_SWITCH_SENSOR, "HeadL Up        "},
      {16, DIAG_DEVICE_SWITCH_SENSOR, "HeadL Dn        "}, {17, DIAG_DEVICE_NONE, nullptr},
      {18, DIAG_DEVICE_NONE, nullptr},                      {19, DIAG_DEVICE_SWITCH_SENSOR, "EjectPin Mn     "},
      {20, DIAG_DEVICE_SWITCH_SENSOR, "EjectPin Sb     "}, {21, DIAG_DEVICE_SWITCH_SENSOR, "Cutter L        "},
      {22, DIAG_DEVICE_SWITCH_SENSOR, "Cutter C        "}, {23, DIAG_DEVICE_SWITCH_SENSOR, "Cutter R        "},
      {24, DIAG_DEVICE_SWITCH_SENSOR, "RibEncDstL      "}, {25, DIAG_DEVICE_SWITCH_SENSOR, "RibEncSrcL      "},
      {26, DIAG_DEVICE_SWITCH_SENSOR, "UpperCoverL     "}, {27, DIAG_DEVICE_SWITCH_SENSOR, "PaperCover      "},
      {28, DIAG_DEVICE_SWITCH_SENSOR, "PaperGuide      "}, {29, DIAG_DEVICE_SWITCH_SENSOR, "HeadR Up        "},
      {30, DIAG_DEVICE_SWITCH_SENSOR, "HeadR Dn        "},
  };
  // A sensor's label is the one its wiring row gives it.
  auto labelOf = [](const auto& wiring, const void* pSensor) -> std::string {
    // A linear search of the wiring rows by sensor pointer; a sensor missing from the wiring
    // yields "not wired", which fails as a label mismatch.
    for (const auto& w : wiring) {
      if (w.pSensor == pSensor) return w.pszLabel;
    }
    return "not wired";
  };
  for (const Row& row : kRows) {
    const DiagDeviceEntry& e = FindDiagDevice(row.ulId);
    // An ASSERT, because the pointer and label checks below assume the kind is right.
    ASSERT_EQ(e.eKind, row.eKind) << "id " << row.ulId;
    EXPECT_EQ(e.pPanelLed, nullptr) << "id " << row.ulId;
    // Exactly the pointer of the entry's own kind is set: a switch entry has no A/D pointer and
    // the reverse.
    EXPECT_EQ(e.pSwitchSensor == nullptr, row.eKind != DIAG_DEVICE_SWITCH_SENSOR) << "id " << row.ulId;
    EXPECT_EQ(e.pAdSensor == nullptr, row.eKind != DIAG_DEVICE_AD_SENSOR) << "id " << row.ulId;
    if (row.eKind == DIAG_DEVICE_SWITCH_SENSOR) {
      EXPECT_EQ(labelOf(g_aSwitchSensorWiring, e.pSwitchSensor), row.pszLabel);
    } else if (row.eKind == DIAG_DEVICE_AD_SENSOR) {
      EXPECT_EQ(labelOf(g_aAdSensorWiring, e.pAdSensor), row.pszLabel);
    }
  }
}

// The motors, fans and colour LEDs of the diagnosis ids; ids 4, 7, 35 and
// 36 have none. Each entry sets the one pointer of its kind.
TEST(HostIdTables, DiagnosisActuatorIdsNameTheirOwnDevices) {
  struct Row {
    uint32_t ulId;
    DiagDeviceKind eKind;
    const void* pDevice;
  };
  // Ids 0-7 and 31-45 with the one device each must name.
  const Row kRows[] = {
      {0, DIAG_DEVICE_STEPPER, &g_StpmtrMain},          {1, DIAG_DEVICE_STEPPER, &g_StpmtrSub},
      {2, DIAG_DEVICE_CHOP_MOTOR, &g_ChopMotorRibDstL}, {3, DIAG_DEVICE_CHOP_MOTOR, &g_ChopMotorRibSrcL},
      {4, DIAG_DEVICE_NONE, nullptr},                   {5, DIAG_DEVICE_DC_MOTOR, &g_DcMotorHeadL},
      {6, DIAG_DEVICE_DC_MOTOR, &g_DcMotorMainPinch},   {7, DIAG_DEVICE_NONE, nullptr},
      {31, DIAG_DEVICE_FAN, &g_FanHeadL},               {32, DIAG_DEVICE_FAN, &g_FanHeadR},
      {33, DIAG_DEVICE_FAN, &g_FanPcb},                 {34, DIAG_DEVICE_FAN, &g_FanStpMtr},
      {35, DIAG_DEVICE_NONE, nullptr},                  {36, DIAG_DEVICE_NONE, nullptr},
      {37, DIAG_DEVICE_PANEL_LED, &g_LedPower},         {38, DIAG_DEVICE_PANEL_LED, &g_LedReady},
      {39, DIAG_DEVICE_PANEL_LED, &g_LedError},
      {40, DIAG_DEVICE_COLOR_LED, &g_ColorLedRedL},     {41, DIAG_DEVICE_COLOR_LED, &g_ColorLedRedR},
      {42, DIAG_DEVICE_COLOR_LED, &g_ColorLedGreenL},   {43, DIAG_DEVICE_COLOR_LED, &g_ColorLedGreenR},
      {44, DIAG_DEVICE_COLOR_LED, &g_ColorLedBlueL},    {45, DIAG_DEVICE_COLOR_LED, &g_ColorLedBlueR},
  };
  for (const Row& row : kRows) {
    const DiagDeviceEntry& e = FindDiagDevice(row.ulId);
    EXPECT_EQ(e.eKind, row.eKind) << "id " << row.ulId;
    // Gathers all eight device pointers of the entry; the non-null ones must be exactly the
    // expected device, so an entry with a second pointer set or a wrong one fails, as does an
    // empty id with any pointer.
    const void* const apSet[] = {e.pPanelLed, e.pSwitchSensor, e.pAdSensor, e.pChopMotor,
                                 e.pDcMotor,  e.pFan,          e.pColorLed, e.pStepper};
    std::vector<const void*> set;
    for (const void* p : apSet) {
      if (p != nullptr) set.push_back(p);
    }
    EXPECT_EQ(set, row.pDevice == nullptr ? std::vector<const void*>{} : std::vector<const void*>{row.pDevice})
        << "id " << row.ulId;
  }
  // The colour LEDs' numbers: red, green, blue, unit L's 1-3 and R's 4-6.
  for (const ColorLedWiring& w : g_aColorLedWiring) {
    // The name's first letter gives the colour and " R " in it gives unit R; a green LED on unit R
    // must be number 2 + 3 = 5.
    const char cColor = w.pszName[0];
    const uint32_t ulUnit = std::strstr(w.pszName, " R ") != nullptr ? 1 : 0;
    EXPECT_EQ(w.ulNumber, (cColor == 'R' ? 1u : cColor == 'G' ? 2u : 3u) + 3 * ulUnit) << w.pszName;
  }
}

// ---- the wiring --------------------------------------------------------------------------

TEST(Wiring, PortsUseTheirRegistersAndEachSensorItsOwnBitOrChannel) {
  // Distinct register addresses per port kind, indexed by eKind.
  std::set<uint32_t> aRegs[4];
  for (const PortSpec& port : g_aPortSpecs) aRegs[port.eKind].insert(port.ulRegister);
  EXPECT_EQ(aRegs[PORT_IN_WORD].size(), 4u);
  EXPECT_EQ(aRegs[PORT_OUT_WORD].size(), 2u);
  EXPECT_EQ(aRegs[PORT_IN_LONG].size(), 4u);
  EXPECT_EQ(aRegs[PORT_OUT_LONG].size(), 4u);
  std::set<std::pair<uint32_t, uint32_t>> bits;
  for (const SwitchSensorWiring& w : g_aSwitchSensorWiring) {
    // Each switch sensor needs an input port covering its register and bit, and no two sensors may
    // share a register and bit.
    EXPECT_NE(SwitchInputPort(w.ulRegister, w.ulBit), nullptr) << w.pszLabel;
    EXPECT_TRUE(bits.insert({w.ulRegister, w.ulBit}).second) << w.pszLabel;
  }
  // Shared channels: the two colour sensors (told apart by the mode word)
  // and "EnvTherm 2" with "Reserve2".
  std::set<std::pair<uint32_t, uint32_t>> channels;
  uint32_t ulShared = 0;
  // The key includes the mode word, so sensors on one channel with different modes are not
  // counted; exactly one shared key remains.
  for (const AdSensorWiring& w : g_aAdSensorWiring) ulShared += channels.insert({w.ulMode, w.ulChannel}).second ? 0 : 1;
  EXPECT_EQ(ulShared, 1u);
}

TEST(Wiring, EachChopperFollowsItsMotorAndEverySlitItsChopper) {
  std::set<const CFpgaDcMotor*> motors;
  std::set<const CChopMotor*> choppers;
  std::set<uint32_t> channels;
  for (const MotorWiring& w : g_aMotorWiring) {
    // A row without a chopper is a DC motor row; each motor appears once, with both lines in one
    // register inside 0x64000030-0x64000034 and on different bits.
    if (w.pChopper == nullptr) {
      EXPECT_TRUE(motors.insert(w.pMotor).second);
      // Both lines of a motor lie in one DC-motor register.
      EXPECT_TRUE(w.ulRegisterA == w.ulRegisterB && w.ulRegisterA >= 0x64000030u && w.ulRegisterA <= 0x64000034u);
      EXPECT_NE(w.ulMaskA, w.ulMaskB);
      continue;
    }
    // The motor set holds only the rows seen so far, so this check enforces that a chopper row
    // comes after its motor row; channels must not repeat.
    EXPECT_TRUE(motors.count(w.pMotor)) << "chopper on channel " << w.ulChannel << " before its motor";
    EXPECT_TRUE(choppers.insert(w.pChopper).second);
    EXPECT_TRUE(channels.insert(w.ulChannel).second) << w.ulChannel;
  }
  // Runs after every chopper is collected, so slit rows only need to name a chopper that exists,
  // in any order.
  for (const SlitWiring& w : g_aSlitWiring) {
    if (w.pMotor != nullptr) {
      EXPECT_TRUE(choppers.count(w.pMotor)) << w.pszLabel;
    }
  }
  // The pairs are not in ascending order for every motor: a swapped pair
  // would reverse the motor.
  const MotorWiring* pDstL = nullptr;
  const MotorWiring* pSrcL = nullptr;
  for (const MotorWiring& w : g_aMotorWiring) {
    // Finds the motor rows, not chopper rows, of the two ribbon motors.
    if (w.pChopper == nullptr && w.pMotor == &g_DcMotorRibDstL) pDstL = &w;
    if (w.pChopper == nullptr && w.pMotor == &g_DcMotorRibSrcL) pSrcL = &w;
  }
  ASSERT_TRUE(pDstL && pSrcL);
  // The first motor's line A is on the higher bit and the second's on the lower, so neither
  // follows one fixed order.
  EXPECT_EQ(std::pair(pDstL->ulMaskA, pDstL->ulMaskB), std::pair(0x0002u, 0x0001u));
  EXPECT_EQ(std::pair(pSrcL->ulMaskA, pSrcL->ulMaskB), std::pair(0x0004u, 0x0008u));
  // The fan register: eight limited fans on bits 3-10, three plain outputs
  // on bits 0-2, the Exit LED's bit 11 left alone.
  uint32_t ulLimited = 0, ulPlain = 0;
  // Every fan row must use the fan register; the ORs check which bits are covered, not that two
  // rows never share a bit.
  for (const FanWiring& w : g_aFanWiring) {
    EXPECT_EQ(w.ulRegister, 0x64000036u);
    if (w.pFan != nullptr) ulLimited |= w.ulMask;
    if (w.pOutput != nullptr) ulPlain |= w.ulMask;
  }
  EXPECT_EQ(ulLimited, 0x07F8u);
  EXPECT_EQ(ulPlain, 0x0007u);
}

// ---- the construction list ---------------------------------------------------------------

struct BuiltCells {
  // How many times each main row, and each head row per unit, is built; the rule checked at the
  // end is exactly once.
  std::vector<uint32_t> main = std::vector<uint32_t>(EEPROM_MAIN_CELL_COUNT, 0);
  std::vector<uint32_t> head[2] = {std::vector<uint32_t>(EEPROM_HEAD_CELL_COUNT, 0),
                                   std::vector<uint32_t>(EEPROM_HEAD_CELL_COUNT, 0)};
  // An ASSERT inside this helper only returns from the helper, so an unknown address records a
  // failure and the replay goes on.
  void Main(uint32_t ulAddress) {
    const int32_t lRow = FindMainEepromRow(ulAddress);
    ASSERT_GE(lRow, 0) << ulAddress;
    ++main[lRow];
  }
  // ulUnit 0 is unit L and 1 unit R, as the settings case maps them.
  void Head(uint32_t ulUnit, uint32_t ulAddress) {
    const int32_t lRow = FindHeadEepromRow(ulAddress);
    ASSERT_GE(lRow, 0) << ulAddress;
    ++head[ulUnit][lRow];
  }
};

// Returns the index of the first step whose object list contains the name anywhere, so a name that
// is the start of another name can match that other step. On a miss it records a failure and
// returns 0, letting the order checks go on.
uint32_t StepOf(const char* pszObject) {
  for (uint32_t i = 0; i < g_ulMachineBuildStepCount; ++i) {
    const BuildStep& s = g_aMachineBuildSteps[i];
    if (s.pszObjects != nullptr && std::strstr(s.pszObjects, pszObject) != nullptr) return i;
  }
  ADD_FAILURE() << pszObject << " is not built";
  return 0;
}

TEST(ConstructionList, EveryCellOnceAfterItsEepromAndTheOrderRules) {
  BuiltCells cells;
  // 0xFFFF stands for no step yet; any real step index is lower.
  uint32_t ulFirstCellStep = 0xFFFF, ulFirstHeadCellStep = 0xFFFF, ulPowerSaveTimeStep = 0;
  uint32_t ulLastMechanismSettingStep = 0;
  for (uint32_t i = 0; i < g_ulMachineBuildStepCount; ++i) {
    const BuildStep& s = g_aMachineBuildSteps[i];
    // Each step builds the rows from usFirst up to, but not including, ulEnd of its own table.
    const uint32_t ulEnd = static_cast<uint32_t>(s.usFirst) + s.usCount;
    // Totals before the step; comparing them with the totals after shows whether the step built
    // any cell.
    const uint32_t ulMainBefore = std::accumulate(cells.main.begin(), cells.main.end(), 0u);
    const uint32_t ulHeadBefore = std::accumulate(cells.head[0].begin(), cells.head[0].end(), 0u) +
                                  std::accumulate(cells.head[1].begin(), cells.head[1].end(), 0u);
    switch (s.eKind) {
      case BUILD_LOOSE_CELLS:
        for (uint32_t c = s.usFirst; c < ulEnd; ++c) {
          const LooseCell& cell = g_aLooseCells[c];
          // LOOSE_CELL_MAIN sends a loose cell to the main map; any other value is taken as the
          // head unit.
          if (cell.ucHeadUnit == LOOSE_CELL_MAIN) cells.Main(cell.usAddress);
          else cells.Head(cell.ucHeadUnit, cell.usAddress);
        }
        break;
      case BUILD_CIS_BACKUP_CELLS:
        // This step has no row range: it builds every main cell marked for CIS backup.
        for (const EepromCellSpec& cell : kMainEepromCells) {
          if ((cell.usMarks & EEPROM_CELL_CIS_BACKUP) != 0) cells.Main(cell.usAddress);
        }
        break;
      case BUILD_SETTINGS:
      case BUILD_SETTINGS_CELL_BLOCK:
        for (uint32_t r = s.usFirst; r < ulEnd; ++r) {
          const SettingSpec& entry = g_aSettingSpecs[r];
          // Notes the step of the power save time and the latest step of the three mechanism
          // settings, for the order rules below.
          if (entry.pParam == &g_ParamPowerSaveTime) ulPowerSaveTimeStep = i;
          if (entry.pParam == &g_ParamLoadBarDownDuty || entry.pParam == &g_ParamPrintpathFlag ||
              entry.pParam == &g_ParamRotationLockFlag) {
            ulLastMechanismSettingStep = std::max(ulLastMechanismSettingStep, i);
          }
          if (entry.usMainCell != 0) cells.Main(entry.usMainCell);
          // A setting builds its head cell on unit L, unit R or both, per eHeadCells.
          if (entry.eHeadCells == SETTING_HEAD_UNIT_L || entry.eHeadCells == SETTING_HEAD_BOTH) cells.Head(0, entry.usHeadCell);
          if (entry.eHeadCells == SETTING_HEAD_UNIT_R || entry.eHeadCells == SETTING_HEAD_BOTH) cells.Head(1, entry.usHeadCell);
        }
        break;
      case BUILD_COUNTERS:
        for (uint32_t r = s.usFirst; r < ulEnd; ++r) {
          const LifeCounterSpec& entry = g_aLifeCounterSpecs[r];
          cells.Main(entry.usMainCell);
          // Every counter has a main cell; the head cell only when it names a unit.
          if (entry.ucHeadUnit != LIFE_COUNTER_HEAD_NONE) cells.Head(entry.ucHeadUnit, entry.usHeadCell);
        }
        break;
      case BUILD_OBJECTS:
      // Objects and ports build no cells.
      case BUILD_PORTS:
        break;
    }
    // The first step that added a main cell, and below it the first that added a head cell.
    if (std::accumulate(cells.main.begin(), cells.main.end(), 0u) != ulMainBefore) ulFirstCellStep = std::min(ulFirstCellStep, i);
    const uint32_t ulHeadAfter = std::accumulate(cells.head[0].begin(), cells.head[0].end(), 0u) +
                                 std::accumulate(cells.head[1].begin(), cells.head[1].end(), 0u);
    if (ulHeadAfter != ulHeadBefore) ulFirstHeadCellStep = std::min(ulFirstHeadCellStep, i);
  }
  // Zero means a cell no step builds; two means two steps build it.
  for (uint32_t r = 0; r < EEPROM_MAIN_CELL_COUNT; ++r) EXPECT_EQ(cells.main[r], 1u) << kMainEepromCells[r].usAddress;
  for (uint32_t u = 0; u < 2; ++u) {
    for (uint32_t r = 0; r < EEPROM_HEAD_CELL_COUNT; ++r) EXPECT_EQ(cells.head[u][r], 1u) << u << "/" << r;
  }
  // The system init comes first; the remaining rules compare step indices, so equal steps fail
  // EXPECT_LT.
  EXPECT_EQ(StepOf("g_SystemInit"), 0u);
  EXPECT_LT(StepOf("g_PortRegTableInWord"), StepOf("g_KeyMng"));
  // The EEPROM objects must be built before the first step that builds a cell of their map.
  EXPECT_LT(StepOf("g_Eeprom"), ulFirstCellStep);
  EXPECT_LT(StepOf("g_HeadEepromR"), ulFirstHeadCellStep);
  EXPECT_LT(StepOf("switch sensors"), StepOf("g_AdConverter"));
  EXPECT_LT(StepOf("g_AdConverter"), StepOf("A/D sensors"));
  EXPECT_LT(StepOf("A/D sensors"), StepOf("colour LEDs, sensors and sets"));
  EXPECT_LT(StepOf("colour LEDs, sensors and sets"), StepOf("DC motors and choppers"));
  EXPECT_LT(StepOf("DC motors and choppers"), StepOf("encoder slits"));
  EXPECT_LT(StepOf("encoder slits"), StepOf("fans and clutches"));
  EXPECT_LT(StepOf("fans and clutches"), StepOf("g_EventMngReadyB"));
  // The positioners point at switch sensors, motors and mechanism settings.
  EXPECT_LT(StepOf("fans and clutches"), StepOf("g_HeadLiftL"));
  // The positioners read the mechanism settings, so the last of those must be built before the
  // head lift.
  EXPECT_LT(ulLastMechanismSettingStep, StepOf("g_HeadLiftL"));
  EXPECT_LT(StepOf("g_HeadLiftL"), StepOf("g_EventMngReadyB"));
  // The power save object comes after the step that builds its time setting.
  EXPECT_LT(ulPowerSaveTimeStep, StepOf("g_PowerSave"));
  // The actuators after the A/D sensors, the steppers after the fans they
  // switch, then their ramps;
  // the paper position before every counter; the ribbon-roll models and
  // the ribbon managers after the positioners; the print line after the
  // printer states.
  uint32_t ulFirstCounterStep = 0xFFFF;
  // The first step that builds counters; the paper position must come before it.
  for (uint32_t i = 0; i < g_ulMachineBuildStepCount; ++i) {
    if (g_aMachineBuildSteps[i].eKind == BUILD_COUNTERS) ulFirstCounterStep = std::min(ulFirstCounterStep, i);
  }
  EXPECT_LT(StepOf("A/D sensors"), StepOf("g_StpmtrMain"));
  EXPECT_LT(StepOf("fans and clutches"), StepOf("g_StpmtrMain")) << "the steppers switch fans";
  EXPECT_LT(StepOf("g_StpmtrExit"), StepOf("g_Ramp00"));
  EXPECT_LT(StepOf("g_LoadBar"), StepOf("g_RibbonRolls"));
  EXPECT_LT(StepOf("g_RibbonRolls"), StepOf("g_DonorMngMarkSenL"));
  EXPECT_LT(StepOf("g_DonorMngColorSenR"), StepOf("g_EventMngReadyB"));
  EXPECT_LT(StepOf("g_PaperPosition"), ulFirstCounterStep);
  // The four ribbon watchdogs after the paper position, on slits built before.
  EXPECT_LT(StepOf("encoder slits"), StepOf("g_JamCheckRibbonL"));
  EXPECT_LT(StepOf("g_PaperPosition"), StepOf("g_JamCheckRibbonL"));
  // The lock check and the jam check of the ribbon are built in one step.
  EXPECT_EQ(StepOf("g_LockCheckRibbonR"), StepOf("g_JamCheckRibbonL"));
  EXPECT_LT(StepOf("g_EventMngLoadFail"), StepOf("g_PrintLine"));
  // The lamination slots after the image-buffer tables, before the print line.
  EXPECT_LT(StepOf("g_BufSlots18B"), StepOf("g_LamiImgSlot0"));
  EXPECT_LT(StepOf("g_LamiImgSlot1"), StepOf("g_PrintLine"));
  EXPECT_LT(StepOf("g_PlaneSequencer"), StepOf("g_PowerSave"));
  // The print log after the preheat object and before the power save.
  EXPECT_LT(StepOf("g_PreheatBoth"), StepOf("g_PrintLog"));
  EXPECT_LT(StepOf("g_PrintLog"), StepOf("g_PowerSave"));
}

}  // namespace
