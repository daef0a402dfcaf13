// The panel of printer-sim driven from outside: a script file checked
// before the boot (a bad line refuses the run with exit code 2 and names
// the line), scripts played in virtual time from power-on (the status sheet
// from the Diagnostics menu and the User Mode's test print, each printed
// into the --sheets folder), and lines fed through a pipe into a paced
// printer's standard input, as a person at a terminal types them. Each
// printer has its own state directory and bus.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim/mechanism/cut_sheets.h"
#include "sim/mechanism/sheet_png.h"
#include "tests/e2e/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRunLimitMs = 300000;
// A script's wait, in virtual time, for the ready line after power-on: the
// start-up, then the ribbon initialisation of both units and the paper
// reload, some 120 s in all.
const std::string kToReadyMs = "180000";

class PanelPrinterSim : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = testsupport::MakeTempDir("e2e-panel");
    m_bus = m_dir + "/bus";
    mkdir(m_bus.c_str(), 0700);
  }

  // A state directory provisioned as the sample printer leaves the factory.
  std::string ProvisionedState(const std::string& name) {
    const std::string state = m_dir + "/" + name;
    mkdir(state.c_str(), 0700);
    const std::vector<std::vector<std::string>> steps = {
        {BOM_EEPROM_PATH, "serial", state, "R1234567"},
        {BOM_IMAGES_PATH, "flash", state + "/flash.bin", "--cis-serial", "R1234567"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
      e2e::ChildProcess run(steps[i], m_dir + "/" + name + "-provisioning-" + std::to_string(i) + ".log");
      EXPECT_TRUE(run.WaitExit(30000));
      EXPECT_EQ(run.Stop(), 0) << run.Log();
    }
    return state;
  }

  std::string WriteScript(const std::string& name, const std::string& text) {
    const std::string path = m_dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  // Plays the script from power-on on the printer of `state` in virtual
  // time, its sheets written into `sheets` (made here): the console, the
  // run checked to have ended with exit code 0.
  std::string PlayPrinting(const std::string& name, const std::string& state, const std::string& sheets,
                           const std::string& script) {
    mkdir(sheets.c_str(), 0700);
    e2e::ChildProcess printer({PRINTER_SIM_PATH, "--state", state, "--usb-bus", m_bus, "--virtual", "--sheets",
                               sheets, "--panel-script", script},
                              m_dir + "/" + name + ".log");
    EXPECT_TRUE(printer.WaitExit(kRunLimitMs));
    const std::string log = printer.Log();
    EXPECT_EQ(printer.ExitCode(), 0) << log;
    return log;
  }

  // The longest picture of the face (0 A, 1 B) among the pieces the
  // printer wrote into `folder`; false when there is none.
  static bool LongestSheet(const std::string& folder, uint32_t ulFace, sim::SheetImage* pImage) {
    bool bFound = false;
    for (uint32_t n = 1; n < 16; ++n) {
      sim::SheetImage image;
      if (!sim::sheet_png::ReadFile(folder + "/" + sim::CutSheets::FileName(n, ulFace, false), &image)) continue;
      if (!bFound || image.height > pImage->height) *pImage = image;
      bFound = true;
    }
    return bFound;
  }

  std::string m_dir;
  std::string m_bus;
};

// The script's end once the print has begun: the printer back at its
// ready line, some two minutes of virtual time later.
const std::string kPrintedToReady = "wait-lcd \"Printing\" 30000\n"
                                    "wait-lcd \"8x10 YMC-YMC\" 300000\n"
                                    "end\n";

// Whether any dot of the rows [from, to) of the picture carries ink.
bool Inked(const sim::SheetImage& image, uint32_t from, uint32_t to) {
  for (uint32_t y = from; y < to && y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      for (uint32_t c = 0; c < image.channels; ++c) {
        if (image.At(x, y, c) < 128) return true;
      }
    }
  }
  return false;
}

// The page's text rows (16 lines each) from its line `first` on that carry
// ink, as a string of '#' and '.'; the picture shows the page's line n in
// its row n - `shift` (the preview 0, the sheet the page's line at its top).
std::string InkedRows(const sim::SheetImage& image, uint32_t first, uint32_t shift, uint32_t rows) {
  std::string out;
  for (uint32_t r = (first + 15) / 16; r < rows; ++r) {
    out += Inked(image, 16 * r - shift, 16 * r + 16 - shift) ? '#' : '.';
  }
  return out;
}

TEST_F(PanelPrinterSim, AScriptWithAnUnknownKeyIsRefusedBeforeTheBootNamingItsLine) {
  const std::string script = WriteScript("bad.panel", "# the Menu key twice\nmenu\nwait 500\ntap menu+okay\n");
  e2e::ChildProcess printer({PRINTER_SIM_PATH, "--state", m_dir + "/never-booted", "--usb-bus", m_bus, "--virtual",
                             "--panel-script", script},
                            m_dir + "/bad.log");
  ASSERT_TRUE(printer.WaitExit(kRunLimitMs));
  EXPECT_EQ(printer.ExitCode(), 2);
  const std::string log = printer.Log();
  EXPECT_NE(log.find("line 4: 'menu+okay' is not a key"), std::string::npos) << log;
  EXPECT_NE(log.find("menu enter feed advance clear inc dec + -"), std::string::npos) << log;
  EXPECT_EQ(log.find("[board] boot"), std::string::npos) << "refused before the boot: " << log;
}

// The Diagnostics chord held at power-on: its name during the start-up;
// at idle the Menu key opens the Diagnostics menu, and Enter on "Status
// Print    " closes the menus (the printer back at its ready line) and
// prints the status sheet: its PNG has text where bom-testprint's preview
// of the same printer has it.
TEST_F(PanelPrinterSim, ADiagnosticsChordAtPowerOnAndTheMenuKeyInVirtualTime) {
  const std::string state = ProvisionedState("diagnostics");
  const std::string sheets = m_dir + "/diagnostics-sheets";
  const std::string script = WriteScript("diagnostics.panel",
                                         "press inc+dec+feed\n"
                                         "wait-lcd \"Diagnostics     \" 30000\n"
                                         "release\n"
                                         "wait-lcd \"8x10 YMC-YMC\" " + kToReadyMs + "\n"
                                         "menu\n"
                                         "wait-lcd \"Diagnostics     \" 3000\n"
                                         "menu\nmenu\nmenu\nmenu\nmenu\n"
                                         "wait-lcd \"Status Print    \" 3000\n"
                                         "enter\n"
                                         "wait-lcd \"8x10 YMC-YMC\" 10000\n" +
                                             kPrintedToReady);
  const std::string log = PlayPrinting("diagnostics", state, sheets, script);
  const size_t startUp = log.find("[lcd] |Diagnostics     |");
  const size_t menuKey = log.find("ms tap menu");
  ASSERT_NE(startUp, std::string::npos) << log;
  ASSERT_NE(menuKey, std::string::npos) << log;
  EXPECT_LT(startUp, menuKey);
  EXPECT_NE(log.find("[lcd] |Diagnostics     |", menuKey), std::string::npos) << "the menu's first item: " << log;
  const size_t enterKey = log.find("ms tap enter", log.find("[lcd] |Status Print    |", menuKey));
  ASSERT_NE(enterKey, std::string::npos) << log;
  EXPECT_NE(log.find("[lcd] |8x10 YMC-YMC    |", enterKey), std::string::npos) << log;
  EXPECT_NE(log.find("ms press feed+inc+dec"), std::string::npos) << log;
  EXPECT_NE(log.find("ms end"), std::string::npos) << log;

  // The sheet (side B) against the preview, text row by text row: the 8x10
  // page of 3024 lines, whose sheet of 3000 lines shows it from its first
  // cut position, line 12.
  sim::SheetImage sheet;
  ASSERT_TRUE(LongestSheet(sheets, 1, &sheet)) << "no status sheet in " << sheets;
  const std::string preview = m_dir + "/status-preview.png";
  e2e::ChildProcess render({BOM_TESTPRINT_PATH, "status", "--state", state, preview}, m_dir + "/preview.log");
  ASSERT_TRUE(render.WaitExit(kRunLimitMs));
  ASSERT_EQ(render.ExitCode(), 0) << render.Log();
  sim::SheetImage page;
  ASSERT_TRUE(sim::sheet_png::ReadFile(preview, &page));
  constexpr uint32_t kFirstLine = 12;
  constexpr uint32_t kRows = (kFirstLine + 3000) / 16;
  const std::string rows = InkedRows(page, kFirstLine, 0, kRows);
  EXPECT_NE(rows.find('#'), std::string::npos) << "the preview has text";
  EXPECT_EQ(InkedRows(sheet, kFirstLine, kFirstLine, kRows), rows);
}

// In User Mode the Menu key opens the information pages at "Test Print
// Mode ", and Enter there prints the default test print: with the sample
// printer's ribbons the eight-level pattern with its text block, on side A
// from unit L and on side B from unit R.
TEST_F(PanelPrinterSim, TheUserModesTestPrintPageOpenedFromThePanelPrintsItsSheet) {
  const std::string state = ProvisionedState("user");
  const std::string sheets = m_dir + "/user-sheets";
  const std::string script = WriteScript("user.panel", "wait-lcd \"8x10 YMC-YMC\" " + kToReadyMs +
                                                          "\n"
                                                          "menu\n"
                                                          "wait-lcd \"Test Print Mode \" 3000\n"
                                                          "enter\n" +
                                                          kPrintedToReady);
  const std::string log = PlayPrinting("user", state, sheets, script);
  const size_t enterKey = log.find("ms tap enter", log.find("[lcd] |Test Print Mode |"));
  ASSERT_NE(enterKey, std::string::npos) << log;
  EXPECT_NE(log.find("[lcd] |Printing     A/L|", enterKey), std::string::npos) << log;
  for (uint32_t ulFace : {0u, 1u}) {
    SCOPED_TRACE(ulFace);
    sim::SheetImage sheet;
    ASSERT_TRUE(LongestSheet(sheets, ulFace, &sheet)) << "no sheet in " << sheets;
    EXPECT_EQ(sheet.width, 2464u);
    EXPECT_EQ(sheet.height, 3000u);
    EXPECT_TRUE(Inked(sheet, 0, sheet.height));
  }
}

// A paced printer takes its lines from a pipe: the Maintenance chord at
// power-on, the Menu key at idle opens the Maintenance menu, ten more steps
// reach "Serial Number   ", and Enter shows the serial the printer was
// provisioned with. Back at ready, lines of operator actions open the front
// cover and close it again: the printer shows the cover open and comes
// back to ready; a bad action is named and skipped.
TEST_F(PanelPrinterSim, PacedLinesThroughAPipeWalkToTheSerialNumberAndOpenACover) {
  const std::string state = ProvisionedState("maintenance");
  const std::string lines = WriteScript("typed.txt",
                                        "press enter+inc\n"
                                        "wait-lcd \"Maintenance     \" 30000\n"
                                        "release\n"
                                        "push the button\n"
                                        "wait-lcd \"8x10 YMC-YMC\" " + kToReadyMs + "\n"
                                        "menu\n"
                                        "wait-lcd \"MntPrintCounter \" 3000\n"
                                        "menu\nmenu\nmenu\nmenu\nmenu\nmenu\nmenu\nmenu\nmenu\nmenu\n"
                                        "wait-lcd \"Serial Number   \" 3000\n"
                                        "enter\n"
                                        "wait-lcd \"        R1234567\" 3000\n"
                                        "clear\n"
                                        "wait-lcd \"Serial Number   \" 3000\n"
                                        "clear\n"
                                        "wait-lcd \"8x10 YMC-YMC\" 3000\n"
                                        "open=window\n"
                                        "open=front\n"
                                        "wait-lcd \"Front Cover Open\" 3000\n"
                                        "close=front\n"
                                        "wait-lcd \"8x10 YMC-YMC\" 120000\n"
                                        "end\n");
  const std::string command = std::string("cat '") + lines + "' | '" + PRINTER_SIM_PATH + "' --state '" + state +
                              "' --usb-bus '" + m_bus + "' --paced=8 --panel=stdin";
  e2e::ChildProcess printer({"/bin/sh", "-c", command}, m_dir + "/maintenance.log");
  ASSERT_TRUE(printer.WaitExit(kRunLimitMs));
  const std::string log = printer.Log();
  EXPECT_EQ(printer.ExitCode(), 0) << log;
  EXPECT_NE(log.find("line 4: unknown word 'push'; the words are: menu enter"), std::string::npos)
      << "a bad typed line is named and skipped: " << log;
  const size_t menuKey = log.find("ms tap menu");
  ASSERT_NE(menuKey, std::string::npos) << log;
  const size_t firstItem = log.find("[lcd] |MntPrintCounter |", menuKey);
  const size_t serialItem = log.find("[lcd] |Serial Number   |", firstItem);
  const size_t enterKey = log.find("ms tap enter", serialItem);
  EXPECT_NE(firstItem, std::string::npos) << log;
  EXPECT_NE(serialItem, std::string::npos) << log;
  EXPECT_NE(log.find("[lcd] |        R1234567|", enterKey), std::string::npos) << log;
  EXPECT_NE(log.find("printer-sim: panel: line 25: action 'open=window': cover 'window' is not one of: front"),
            std::string::npos)
      << "a bad action is named and skipped: " << log;
  const size_t opened = log.find(" ms open=front\n", enterKey);
  ASSERT_NE(opened, std::string::npos) << log;
  EXPECT_EQ(log.rfind("[act] ", opened), log.rfind('\n', opened) + 1) << "an action line of the console";
  const size_t shown = log.find("[lcd] |Front Cover Open|", opened);
  const size_t closed = log.find(" ms close=front\n", opened);
  ASSERT_NE(shown, std::string::npos) << log;
  ASSERT_NE(closed, std::string::npos) << log;
  EXPECT_LT(shown, closed);
  EXPECT_NE(log.find("[lcd] |8x10 YMC-YMC    |", closed), std::string::npos) << "ready again: " << log;
  EXPECT_NE(log.find("ms end"), std::string::npos) << log;
}

}  // namespace
