// A printer-sim whose panel reads its standard input from a pipe restarts
// on the host's reset while the pipe stays open with no line in it: the
// panel's reader waits in its read all the while, and the restart must not
// wait for it. The restarted process reads the same pipe. The printer runs
// paced with its state and bus in this test's temporary directory; every
// wait is bounded by a limit, never measured.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

#include "protocol/codes.h"
#include "sim/cable/cable_bus.h"
#include "sim/cable/cable_client.h"
#include "tests/e2e/bus_ports.h"
#include "tests/e2e/cable_command.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/poll_until.h"
#include "tests/support/temp_dir.h"

namespace {

using sim::cable::Outcome;
using sim::cable::PrinterConnection;

// Wall-clock bounds of waits (limits, never expectations).
constexpr int kBootLimitMs = 120000;

class RestartWithPanelOnAPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = testsupport::MakeTempDir("e2e-restart");
    m_bus = m_dir + "/bus";
    m_state = m_dir + "/printer";
    m_pipe = m_dir + "/panel";
    ASSERT_EQ(sim::cable::EnsureDirectory(m_bus), 0);
    ASSERT_EQ(mkdir(m_state.c_str(), 0700), 0);
    m_watcher = std::make_unique<sim::cable::BusWatcher>(m_bus);
    ASSERT_TRUE(m_watcher->Ok());
    // The test holds the pipe open for the printer's whole run, as a
    // terminal or a script feeding it would; opened for reading and
    // writing, it neither waits for the reader nor ends its input.
    ASSERT_EQ(mkfifo(m_pipe.c_str(), 0600), 0);
    m_writer = open(m_pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(m_writer, 0);
  }
  void TearDown() override {
    if (m_writer >= 0) close(m_writer);
  }

  bool WaitForPorts(const std::set<std::string>& ports) {
    return e2e::WaitForBusPorts(m_bus, *m_watcher, ports, kBootLimitMs);
  }
  void Type(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(m_writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  std::string m_dir, m_bus, m_state, m_pipe;
  std::unique_ptr<sim::cable::BusWatcher> m_watcher;
  int m_writer = -1;
};

TEST_F(RestartWithPanelOnAPipe, TheHostsResetRestartsThePrinterWithoutALineOnThePanel) {
  // A printer provisioned with nothing ends its start-up in an error, where
  // the host's reset is what recovers it.
  e2e::ChildProcess printer({PRINTER_SIM_PATH, "--state", m_state, "--usb-bus", m_bus, "--paced=4", "--on-reset=exec",
                             "--panel=stdin", "--blank"},
                            m_dir + "/printer.log", "", m_pipe);
  ASSERT_TRUE(printer.Started());
  const std::string port = sim::cable::PortFor(m_state);
  ASSERT_TRUE(WaitForPorts({port})) << printer.Log();
  int error = 0;
  auto connection = PrinterConnection::Open(m_bus, port, {}, &error);
  ASSERT_TRUE(connection) << error;
  const std::string serial = connection->Identity().serialNumber;
  ASSERT_TRUE(e2e::PollUntil(
      [&] {
        const e2e::Exchange status = e2e::Command(*connection, protocol::CMD_GET_STATUS);
        return status.in == Outcome::Done && status.header.printerState == protocol::PRINTER_STATE_ERROR;
      },
      kBootLimitMs))
      << printer.Log();

  const e2e::Exchange reset = e2e::Command(*connection, protocol::CMD_RESET, {protocol::RESET_KIND_PRINTER, 0});
  ASSERT_EQ(reset.in, Outcome::Done) << printer.Log();
  EXPECT_EQ(reset.header.errorCode, 0);
  ASSERT_TRUE(WaitForPorts({})) << printer.Log();
  // Back on the bus, booted again, with no panel line written.
  ASSERT_TRUE(WaitForPorts({port})) << printer.Log();
  EXPECT_TRUE(printer.Running());
  connection = PrinterConnection::Open(m_bus, port, {}, &error);
  ASSERT_TRUE(connection) << error;
  EXPECT_EQ(e2e::SerialOverCommand(*connection), serial);
  std::string log = printer.Log();
  const size_t secondBoot = log.find("[board] boot 2");
  ASSERT_NE(secondBoot, std::string::npos) << log;
  EXPECT_EQ(log.find("[panel]"), std::string::npos) << log;

  // The restarted process reads the panel's lines from the same pipe.
  Type("menu");
  EXPECT_TRUE(e2e::PollUntil([&] { return printer.Log().find("ms tap menu", secondBoot) != std::string::npos; },
                             kBootLimitMs))
      << printer.Log();
  EXPECT_EQ(printer.Stop(SIGTERM), 0) << printer.Log();
  log = printer.Log();
  for (const char* bad : {"printer-sim: fault", "AddressSanitizer", "runtime error"}) {
    EXPECT_EQ(log.find(bad), std::string::npos) << log;
  }
}

}  // namespace
