/*
 * Builds and reads byte images of the two 512-byte EEPROM parts, laid out from the firmware's cell
 * tables kMainEepromCells and kHeadEepromCells. The Build functions start from an all-0xFF part
 * and write the header and each cell's default. The Provision functions check their input, replace
 * a wrong-sized or unrecognised image with a fresh factory image, then patch single cells in
 * place. IsFormatted decides between patching and rebuilding for the main part; the ...Of readers
 * return a fixed fallback for short images.
 */
#include "tools/eeprom/eeprom_image.h"

#include <algorithm>

#include "firmware/devices/eeprom_map.h"
#include "firmware/mechanism/roll_rotation.h"
#include "firmware/mechanism/rotation_lock.h"

namespace eepromimage {

namespace {

// Cells are written in table order, so where two cells overlap the later one wins; every cell must
// lie inside the image.
void PutDefaults(std::vector<uint8_t>& image, const EepromCellSpec* pCells, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t b = 0; b < pCells[i].usSize; ++b) image[pCells[i].usAddress + b] = pCells[i].aucDefault[b];
  }
}

}  // namespace

uint16_t CurrentLayoutVersion() {
  uint16_t version = 0;
  // Empty tables give 0; otherwise the highest usVersion of either table, e.g. cells at 1, 3 and 2
  // give 3.
  for (const EepromCellSpec& cell : kMainEepromCells) version = std::max(version, cell.usVersion);
  for (const EepromCellSpec& cell : kHeadEepromCells) version = std::max(version, cell.usVersion);
  return version;
}

bool ValidSerialNumber(const std::string& serial, std::string* pError) {
  if (serial.size() != EEPROM_SERIAL_NO_BYTES) {
    if (pError != nullptr) *pError = "a serial number has exactly 8 characters";
    return false;
  }
  for (char c : serial) {
    // Accepts 0x20 to 0x7E inclusive, so a space passes while tab, DEL and bytes above 0x7E fail.
    if (c < 0x20 || c > 0x7E) {
      if (pError != nullptr) *pError = "a serial number is printable ASCII";
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> BuildMainEepromImage(const std::string& serial, uint16_t layoutVersion) {
  std::vector<uint8_t> image(kPartBytes, 0xFF);
  // Header bytes below EEPROM_HEADER_BYTES and everything from EEPROM_MAIN_BYTES on stay 0xFF
  // unless written below.
  std::fill(image.begin() + EEPROM_HEADER_BYTES, image.begin() + EEPROM_MAIN_BYTES, 0x00);
  for (uint32_t i = 0; i < EEPROM_SIGNATURE_LENGTH; ++i) image[i] = static_cast<uint8_t>(EEPROM_SIGNATURE[i]);
  // High byte first: version 0x0102 is stored as 0x01 then 0x02.
  image[EEPROM_LAYOUT_VERSION_ADDR] = static_cast<uint8_t>(layoutVersion >> 8);
  image[EEPROM_LAYOUT_VERSION_ADDR + 1] = static_cast<uint8_t>(layoutVersion);
  image[EEPROM_INIT_FLAGS_ADDR] = 0;
  image[EEPROM_INIT_FLAGS_ADDR + 1] = 0;
  // Defaults go in before the serial number so it overrides its cell's default; a shorter serial,
  // such as "", leaves the remaining default bytes in place.
  PutDefaults(image, kMainEepromCells, EEPROM_MAIN_CELL_COUNT);
  for (uint32_t i = 0; i < EEPROM_SERIAL_NO_BYTES && i < serial.size(); ++i) {
    image[EEPROM_SERIAL_NO_ADDR + i] = static_cast<uint8_t>(serial[i]);
  }
  return image;
}

std::vector<uint8_t> BuildHeadEepromImage() {
  std::vector<uint8_t> image(kPartBytes, 0xFF);
  PutDefaults(image, kHeadEepromCells, EEPROM_HEAD_CELL_COUNT);
  return image;
}

bool IsFormatted(const std::vector<uint8_t>& image) {
  if (image.size() < EEPROM_MAIN_BYTES) return false;
  for (uint32_t i = 0; i < EEPROM_SIGNATURE_LENGTH; ++i) {
    if (image[i] != static_cast<uint8_t>(EEPROM_SIGNATURE[i])) return false;
  }
  // A short image, any mismatching signature byte, or both flag bytes 0xFF means unformatted; one
  // flag byte other than 0xFF is enough.
  return !(image[EEPROM_INIT_FLAGS_ADDR] == 0xFF && image[EEPROM_INIT_FLAGS_ADDR + 1] == 0xFF);
}

std::string SerialNumberOf(const std::vector<uint8_t>& image) {
  // Too short gives an empty string; otherwise the raw bytes come back unchecked, so an erased
  // cell reads as 0xFF characters.
  if (image.size() < EEPROM_SERIAL_NO_ADDR + EEPROM_SERIAL_NO_BYTES) return std::string();
  return std::string(image.begin() + EEPROM_SERIAL_NO_ADDR,
                     image.begin() + EEPROM_SERIAL_NO_ADDR + EEPROM_SERIAL_NO_BYTES);
}

bool ProvisionSerialNumber(std::vector<uint8_t>& image, const std::string& serial, std::string* pError) {
  if (!ValidSerialNumber(serial, pError)) return false;
  // Only a correctly sized, formatted image keeps its other cells; anything else is replaced
  // whole.
  if (image.size() != kPartBytes || !IsFormatted(image)) {
    image = BuildMainEepromImage(serial);
    return true;
  }
  std::copy(serial.begin(), serial.end(), image.begin() + EEPROM_SERIAL_NO_ADDR);
  return true;
}

bool ValidEngineVersion(int version, std::string* pError) {
  if (version >= kEngineVersionMin && version <= kEngineVersionMax) return true;
  if (pError != nullptr) *pError = "an engine version is 1 to 5";
  return false;
}

bool ProvisionEngineVersion(std::vector<uint8_t>& image, int version, std::string* pError) {
  if (!ValidEngineVersion(version, pError)) return false;
  // An empty serial number leaves the cell's default.
  if (image.size() != kPartBytes || !IsFormatted(image)) image = BuildMainEepromImage("");
  image[EEPROM_ENGINE_VERSION_ADDR] = static_cast<uint8_t>(version);
  return true;
}

uint8_t MainCellOf(const std::vector<uint8_t>& image, uint32_t ulAddr) {
  // A 0 from a short image cannot be told apart from a stored 0.
  return image.size() > ulAddr ? image[ulAddr] : 0;
}

int EngineVersionOf(const std::vector<uint8_t>& image) { return MainCellOf(image, EEPROM_ENGINE_VERSION_ADDR); }

void ProvisionCarouselAtLoadPosition(std::vector<uint8_t>& image) {
  if (image.size() != kPartBytes || !IsFormatted(image)) image = BuildMainEepromImage("");
  image[EEPROM_ROTATION_FLAG_ADDR] = ROLL_POS_LEFT;
  image[EEPROM_ROTATION_LOCK_FLAG_ADDR] = ROT_LOCK_FLAG_LOCKED;
}

void ProvisionHeadValue(std::vector<uint8_t>& image, uint16_t value) {
  const bool bBlank = image.size() != kPartBytes ||
                      std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0xFF; });
  // Unlike the main part there is no signature check: any correctly sized image that is not all
  // 0xFF is patched as it stands.
  if (bBlank) image = BuildHeadEepromImage();
  // Low byte first: kNominalHeadValue 5600 (0x15E0) is written as 0xE0 then 0x15.
  image[EEPROM_HEAD_RESISTANCE_ADDR] = static_cast<uint8_t>(value & 0xFFu);
  image[EEPROM_HEAD_RESISTANCE_ADDR + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t HeadValueOf(const std::vector<uint8_t>& image) {
  // A short image gives 0xFFFF, the same as an erased pair of bytes.
  if (image.size() < EEPROM_HEAD_RESISTANCE_ADDR + 2) return 0xFFFF;
  return static_cast<uint16_t>(image[EEPROM_HEAD_RESISTANCE_ADDR] | (image[EEPROM_HEAD_RESISTANCE_ADDR + 1] << 8));
}

}  // namespace eepromimage
