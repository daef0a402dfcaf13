// The frame of end-to-end tests of the host side against printer-sim
// processes: a bus directory of the test's own (which BOM7300UsbCtrl reads
// when it is loaded), printers with their own state directory, provisioned
// as the sample printer leaves the factory (serial number and head values
// by bom-eeprom, the sample flash by bom-images) so they start up without
// an error, and bounded waits for the bus and for the library. The
// including test defines PRINTER_SIM_PATH, BOM_EEPROM_PATH and
// BOM_IMAGES_PATH.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bom7300upgrade.h"
#include "bom7300usbctrl_api.h"
#include "protocol/identity.h"
#include "sim/cable/cable_bus.h"
#include "tests/e2e/bus_ports.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/poll_until.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// Limits of waits, never expectations: a printer reaches ready some 120 s
// of its virtual time after power-on (the ribbon initialisation of both
// units and the paper reload follow the start-up), half a minute of wall
// time at the pace of four, two minutes at the pace of one; sanitizer
// builds are slower.
inline constexpr int kBootLimitMs = 300000;
inline constexpr int kNoticeLimitMs = 30000;
// printer-sim's pace: virtual time may run this much faster than wall time.
inline constexpr const char *kPace = "--paced=4";

class PrinterSimBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = testsupport::MakeTempDir("library-e2e");
    m_bus = m_dir + "/bus";
    ASSERT_EQ(sim::cable::EnsureDirectory(m_bus), 0);
    // The library reads its bus directory when it is loaded.
    setenv(sim::cable::kBusEnvironment, m_bus.c_str(), 1);
    m_watcher = std::make_unique<sim::cable::BusWatcher>(m_bus);
    ASSERT_TRUE(m_watcher->Ok());
  }

  std::string StateDir(const std::string &name) {
    const std::string dir = m_dir + "/" + name;
    mkdir(dir.c_str(), 0700);
    return dir;
  }
  std::string PortOf(const std::string &name) { return sim::cable::PortFor(StateDir(name)); }
  std::string MutexNameOf(const std::string &name) {
    return sim::cable::DevicePath(sim::cable::BusId(m_bus), PortOf(name), protocol::USB_VENDOR_ID,
                                  protocol::USB_PRODUCT_ID)
        .substr(SDKUSB_PATH_MUTEX_NAME_AT);
  }

  // A printer with its own state directory and serial number; `options`
  // go to printer-sim after the default ones (a later --paced wins).
  std::unique_ptr<e2e::ChildProcess> StartPrinter(const std::string &name, const std::string &serial,
                                                  const std::vector<std::string> &options = {}) {
    const std::string state = StateDir(name);
    std::vector<std::string> eeprom{BOM_EEPROM_PATH, "serial", state, serial};
    eeprom.insert(eeprom.end(), m_eepromOptions.begin(), m_eepromOptions.end());
    const std::vector<std::vector<std::string>> provisioning = {
        eeprom,
        {BOM_IMAGES_PATH, "flash", state + "/flash.bin", "--cis-serial", serial},
    };
    for (size_t i = 0; i < provisioning.size(); ++i) {
      e2e::ChildProcess run(provisioning[i], m_dir + "/" + name + "-provisioning-" + std::to_string(i) + ".log");
      EXPECT_TRUE(run.WaitExit(30000));
      EXPECT_EQ(run.Stop(), 0) << run.Log();
    }
    std::vector<std::string> argv{PRINTER_SIM_PATH, "--state", state, "--usb-bus", m_bus, kPace};
    argv.insert(argv.end(), options.begin(), options.end());
    auto child = std::make_unique<e2e::ChildProcess>(argv, m_dir + "/" + name + ".log");
    EXPECT_TRUE(child->Started());
    return child;
  }

  // Waits, on the bus directory's changes, until exactly `ports` are listed.
  bool WaitForPorts(const std::set<std::string> &ports, int limitMs = kBootLimitMs) {
    return e2e::WaitForBusPorts(m_bus, *m_watcher, ports, limitMs);
  }

  std::string m_dir;
  std::string m_bus;
  std::unique_ptr<sim::cable::BusWatcher> m_watcher;
  // Further options of the factory's EEPROM programming (bom-eeprom serial).
  std::vector<std::string> m_eepromOptions;
};

// printer-sim's LCD line of a ready printer with its default media: colour
// 8x10 ribbons in both units.
inline constexpr const char *kReadyLcdLine = "[lcd] |8x10 YMC-YMC    |";

// Waits until the printer's log shows `line` after its last boot (every boot
// starts with "[board] boot N").
inline bool WaitForLineSinceLastBoot(const ChildProcess &printer, const std::string &line = kReadyLcdLine,
                                     int limitMs = kBootLimitMs) {
  return PollUntil(
      [&] {
        const std::string log = printer.Log();
        const size_t boot = log.rfind("[board] boot ");
        return boot != std::string::npos && log.find(line, boot) != std::string::npos;
      },
      limitMs);
}

// The selected printer is deselected once the library's watcher has swept it.
inline bool Deselected() {
  uint16_t err = 0;
  return kt_selectPrinter(KT_NO_PRINTER, &err) == KT_NO_PRINTER;
}

}  // namespace e2e
