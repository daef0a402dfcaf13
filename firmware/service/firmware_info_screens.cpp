// The firmware-part pages: the main program's and the boot area's
// information blocks, the DSP program's block in flash, the TABLE image's
// header and the FPGA's version register, written into the page texts.
#include "firmware/service/firmware_info_screens.h"

#include <cstring>

#include "firmware/control/menu.h"
#include "firmware/devices/main_image_writer.h"
#include "firmware/platform/fpga_regs.h"
#include "firmware/platform/ioctl.h"
#include "firmware/platform/number_text.h"
#include "firmware/printengine/dsp_link.h"
#include "firmware/printengine/table_store.h"
#include "firmware/service/menu_records.h"

// Page texts of 16 characters plus a terminator, refilled by ShowFirmwareParts and shown by the
// pages below.
char g_szFwMainName[17], g_szFwMainVersion[17], g_szFwMainDate[17];
char g_szFwBootName[17], g_szFwBootVersion[17], g_szFwBootDate[17];
char g_szFwDspName[17], g_szFwDspVersion[17], g_szFwDspDate[17];
char g_szFwTableName[17], g_szFwTableVersion[17], g_szFwTableDate[17];
char g_szFwFpgaVersion[17];

namespace {

// Each text starts from its frame, so no part of an earlier, longer
// version stays behind.
struct PartText {
  // The buffer to reset and its 16-character frame. With the literal's terminator the frame is 17
  // bytes, the size ShowFirmwareParts copies.
  char* pszText;
  const char* pszFrame;
};
// Each version frame has a point at 13. The FPGA frame has points at 10 and 13, with the digits
// going into 11-12 and 14-15.
const PartText kPartTexts[] = {
    {g_szFwMainName, "MAPN:           "},  {g_szFwMainVersion, "MAV:         .  "},
    {g_szFwMainDate, "MAD:            "},  {g_szFwBootName, "MBPN:           "},
    {g_szFwBootVersion, "MBV:         .  "}, {g_szFwBootDate, "MBD:            "},
    {g_szFwDspName, "DAPN:           "},   {g_szFwDspVersion, "DAV:         .  "},
    {g_szFwDspDate, "DAD:            "},   {g_szFwTableName, "PTPN:           "},
    {g_szFwTableVersion, "PTV:         .  "}, {g_szFwTableDate, "PTD:            "},
    {g_szFwFpgaVersion, "FPGA   Ver.  .  "},
};

// Positions of the page texts.
constexpr uint32_t kNameColumn = 8;  // 8 characters
constexpr uint32_t kDateColumn = 6;  // 10 characters
// Names fill 8-15 and dates 6-15, so both end on the last visible character and the terminator at
// 16 stays.
constexpr uint32_t kNameBytes = 8;
constexpr uint32_t kDateBytes = 10;
// FirmwareInfoBlock and TABLE image offsets.
constexpr uint32_t kInfoProgramName = 2;
// Byte offsets inside the info block and the TABLE image. Names and dates are copied from them as
// raw bytes, with no check for terminators.
constexpr uint32_t kInfoCreateDate = 32;
constexpr uint32_t kTableProgramName = 2;
constexpr uint32_t kTableCreateDate = 32;
// Header fields holding the major, minor and revision parts of the TABLE version.
constexpr uint32_t kTableVersionFields[3] = {26, 28, 30};

// A version of two or three parts: two at 11-12 and 14-15 (a blank at 10),
// or three at 8-9, 11-12 and 14-15 (a point at 10).
void WriteVersion(char* pszText, const char* pcMajor, const char* pcMinor, const char* pcRevision) {
  // With no revision, position 10 is cleared so a point left by a three-part version does not
  // stay. Example: 01 and 23 give "MAV:       01.23"; with revision 45 the text is "MAV:
  // 01.23.45".
  if (pcRevision == nullptr) {
    pszText[10] = ' ';
    std::memcpy(pszText + 11, pcMajor, 2);
    std::memcpy(pszText + 14, pcMinor, 2);
  } else {
    std::memcpy(pszText + 8, pcMajor, 2);
    pszText[10] = '.';
    std::memcpy(pszText + 11, pcMinor, 2);
    std::memcpy(pszText + 14, pcRevision, 2);
  }
}

// Reads one byte at a time. Each byte is zeroed first, so it is 0 if IoctlRead8 stores nothing.
void ReadFlashBytes(PhysAddr ulAddress, uint8_t* pucOut, uint32_t ulBytes) {
  for (uint32_t i = 0; i < ulBytes; ++i) {
    pucOut[i] = 0;
    IoctlRead8(ulAddress + i, &pucOut[i]);
  }
}

// ulArea selects the block: ShowFirmwareParts passes 1 for the main program and 0 for the boot
// area. No revision is passed, so this version always shows in two parts.
void FillInfoBlock(uint32_t ulArea, char* pszName, char* pszVersion, char* pszDate) {
  uint8_t aucInfo[FIRMWARE_INFO_BYTES] = {};
  ReadFirmwareInfo(ulArea, aucInfo);
  const char* pcInfo = reinterpret_cast<const char*>(aucInfo);
  std::memcpy(pszName + kNameColumn, pcInfo + kInfoProgramName, kNameBytes);
  std::memcpy(pszDate + kDateColumn, pcInfo + kInfoCreateDate, kDateBytes);
  WriteVersion(pszVersion, pcInfo + FIRMWARE_INFO_VERSION_MAJOR, pcInfo + FIRMWARE_INFO_VERSION_MINOR, nullptr);
}

void FillDsp() {
  uint8_t aucInfo[DSP_INFO_BYTES] = {};
  ReadFlashBytes(DSP_INFO_FLASH, aucInfo, DSP_INFO_BYTES);
  const char* pcInfo = reinterpret_cast<const char*>(aucInfo);
  std::memcpy(g_szFwDspName + kNameColumn, pcInfo + DSP_INFO_PROGRAM_NAME, kNameBytes);
  std::memcpy(g_szFwDspDate + kDateColumn, pcInfo + DSP_INFO_CREATE_DATE, kDateBytes);
  const uint8_t uc0 = aucInfo[DSP_INFO_VERSION_REVISION];
  const uint8_t uc1 = aucInfo[DSP_INFO_VERSION_REVISION + 1];
  // A revision of "00", two zero bytes or two 0xFF bytes counts as none and gives the two-part
  // form.
  const bool bTwoParts = (uc0 == '0' && uc1 == '0') || (uc0 == 0 && uc1 == 0) || (uc0 == 0xFF && uc1 == 0xFF);
  WriteVersion(g_szFwDspVersion, pcInfo + DSP_INFO_VERSION_MAJOR, pcInfo + DSP_INFO_VERSION_MINOR,
               bTwoParts ? nullptr : pcInfo + DSP_INFO_VERSION_REVISION);
}

void FillTable() {
  uint8_t aucName[kNameBytes] = {};
  uint8_t aucDate[kDateBytes] = {};
  // Name and date come from flash at offsets in the image; the version comes from header fields.
  ReadFlashBytes(GetTableFlashAddress(kTableProgramName), aucName, kNameBytes);
  ReadFlashBytes(GetTableFlashAddress(kTableCreateDate), aucDate, kDateBytes);
  std::memcpy(g_szFwTableName + kNameColumn, aucName, kNameBytes);
  std::memcpy(g_szFwTableDate + kDateColumn, aucDate, kDateBytes);
  char aacField[3][3] = {};
  // Each field becomes two hex digits. For example, fields 1, 2 and 0 give 01 and 02, and with a
  // zero revision the text is "PTV:       01.02".
  for (uint32_t i = 0; i < 3; ++i) FormatHexDigits(aacField[i], ReadTableHeaderField(kTableVersionFields[i]), 2);
  const bool bTwoParts = ReadTableHeaderField(kTableVersionFields[2]) == 0;
  WriteVersion(g_szFwTableVersion, aacField[0], aacField[1], bTwoParts ? nullptr : aacField[2]);
}

void FillFpga() {
  uint16_t usVersion = 0;
  g_FpgaMain.ReadRaw(FPGA_VERSION, &usVersion);
  char acDigits[5] = {};
  // The register becomes four hex digits split around the point: 0x0123 shows as "FPGA
  // Ver.01.23".
  FormatHexDigits(acDigits, usVersion, 4);
  std::memcpy(g_szFwFpgaVersion + 11, acDigits, 2);
  std::memcpy(g_szFwFpgaVersion + 14, acDigits + 2, 2);
}

// The part menu and its four pages of texts (Enter on a text does nothing).
void ShowTextOnly() {}
// These pages refer to the buffers, so they show whatever ShowFirmwareParts last wrote.
constexpr MenuText kMainTexts[] = {WritableText(g_szFwMainName), WritableText(g_szFwMainVersion),
                                   WritableText(g_szFwMainDate), WritableText(g_szFwBootName),
                                   WritableText(g_szFwBootVersion), WritableText(g_szFwBootDate)};
constexpr MenuText kDspTexts[] = {WritableText(g_szFwDspName), WritableText(g_szFwDspVersion),
                                  WritableText(g_szFwDspDate)};
constexpr MenuText kTableTexts[] = {WritableText(g_szFwTableName), WritableText(g_szFwTableVersion),
                                    WritableText(g_szFwTableDate)};
constexpr MenuText kFpgaTexts[] = {WritableText(g_szFwFpgaVersion)};
constexpr MenuRecord kMainPart{kMainTexts, ShowTextOnly};
constexpr MenuRecord kDspPart{kDspTexts, ShowTextOnly};
constexpr MenuRecord kTablePart{kTableTexts, ShowTextOnly};
constexpr MenuRecord kFpgaPart{kFpgaTexts, ShowTextOnly};

constexpr MenuEntry kFirmwareEntries[] = {{"MAIN Firmware   ", Open(kMainPart)},
                                          {"DSP Firmware    ", Open(kDspPart)},
                                          {"TABLE           ", Open(kTablePart)},
                                          {"FPGA            ", Open(kFpgaPart)}};
constexpr MenuRecord kFirmwareMenu{kFirmwareEntries, DispatchItem<kFirmwareEntries>};

}  // namespace

void ShowFirmwareParts() {
  // Every text is reset to its frame before any part is filled.
  for (const PartText& text : kPartTexts) std::memcpy(text.pszText, text.pszFrame, sizeof g_szFwMainName);
  FillInfoBlock(1, g_szFwMainName, g_szFwMainVersion, g_szFwMainDate);
  FillInfoBlock(0, g_szFwBootName, g_szFwBootVersion, g_szFwBootDate);
  FillDsp();
  FillTable();
  FillFpga();
}

void RunFirmwareInfoMenu() {
  // The texts are filled on every entry, so the pages show values read at that moment.
  ShowFirmwareParts();
  RunMenu(&kFirmwareMenu, 0);
}
