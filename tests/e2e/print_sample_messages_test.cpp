// What bom7300-print says when it cannot print, or not yet: a picture file
// it cannot open is named with the system's reason; with no printer
// on its bus it names the bus it looked at and that nothing is on it; a
// printer in error (its front cover open, a new roll not threaded) is named
// by its error's code and the LCD's text, and no media size or picture size
// is reported for it; a
// printer that leaves the bus while its job prints, or while the job's rows
// go out, is said to have left, with an exit code of its own, as soon as
// the library sees it gone; a printer still starting up is waited for; a
// job whose start is lost on the cable is cancelled at the printer, which
// then prints the next.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/cable/cable_client.h"
#include "tests/e2e/faulty_cable.h"
#include "tests/e2e/log_lines.h"
#include "tests/e2e/ppm_file.h"
#include "tests/e2e/printer_sim_bus.h"

namespace {

constexpr int kPrinted = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 3;
constexpr int kPrinterLost = 5;
// Get Printer ID Status (0x0007): one byte, the job id; the reply's data
// the id and the job's copies left, printed and ordered and its phase,
// every value 0 for an id no job in the printer's queue has.
constexpr uint16_t kGetPrinterIdStatus = 0x0007;
// Get Job Status (0x400C): one byte, the job id, 0 for the job heading the
// printer's queue; refused with the error code of a bad parameter when no
// job heads it.
constexpr uint16_t kGetJobStatus = 0x400C;
constexpr uint8_t kNoJob = 0x01;
// A question another host asks the printer about its queue: the command
// and its one byte, and the reply's error code and (when 0) data.
struct QueueQuery {
  const char* what;
  uint16_t code;
  uint8_t jobId;
  uint8_t errorCode;
  std::vector<uint8_t> data;
};
// Print (0x4001): the command that opens an image's data phase.
constexpr uint16_t kPrintCommand = 0x4001;
constexpr int kRunLimitMs = 60000;

using e2e::LinesOf;

class PrintSampleMessages : public e2e::PrinterSimBusTest {
 protected:
  int RunPrint(const std::string& name, std::string* pLog) {
    e2e::ChildProcess run({BOM7300_PRINT_PATH, "--one-sided", "--wait-ms", "1000"}, m_dir + "/" + name + ".log");
    return Ended(run, pLog);
  }
  int Ended(e2e::ChildProcess& run, std::string* pLog, int limitMs = kRunLimitMs) {
    EXPECT_TRUE(run.Started());
    EXPECT_TRUE(run.WaitExit(limitMs)) << "bom7300-print did not end";
    const int code = run.Stop();
    *pLog = run.Log();
    return code;
  }
};

TEST_F(PrintSampleMessages, AnEmptyBusIsNamed) {
  std::string log;
  EXPECT_EQ(RunPrint("empty-bus", &log), kFailed) << log;
  EXPECT_EQ(LinesOf(log, "open                         FAILED (1004 Cannot open the USB port.)").size(), 1u) << log;
  EXPECT_EQ(LinesOf(log, "no printer: nothing is on the USB bus " + m_bus).size(), 1u) << log;
}

// A picture file that cannot be opened is named with the system's reason,
// before the program looks for a printer.
TEST_F(PrintSampleMessages, APictureThatCannotBeOpenedIsNamedWithTheSystemsReason) {
  const struct {
    const char* name;
    std::string path;
    const char* why;
  } cases[] = {
      {"no-such-file", m_dir + "/no-such-picture.ppm", "No such file or directory"},
      {"directory", m_dir, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ChildProcess run({BOM7300_PRINT_PATH, "--one-sided", "--image", c.path}, m_dir + "/" + c.name + ".log");
    std::string log;
    EXPECT_EQ(Ended(run, &log), kFailed) << log;
    EXPECT_EQ(LinesOf(log, "image " + c.path + ": the file cannot be opened: " + c.why).size(), 1u) << log;
    EXPECT_EQ(log.find("open    "), std::string::npos) << "no printer looked for: " << log;
  }
}

struct InErrorCase {
  const char* what;
  const char* printer;  // its state directory's name
  std::vector<std::string> options;
  const char* lcd;
  const char* named;
};

TEST_F(PrintSampleMessages, APrinterInErrorIsNamedByItsError) {
  const InErrorCase cases[] = {
      {"front cover open", "p1", {"--open-cover", "front", "--paced=100"}, "[lcd] |Front Cover Open|",
       "printer in error: error 0x0607 \"Front Cover Open\" ("},
      // A media error the library has no code of its own for: its 2504
      // says so, not that the printer's answer was unexpected.
      {"a new roll not threaded", "p2", {"--roll=new", "--paced=100"}, "[lcd] |Load Paper      |",
       "printer in error: error 0x060E \"Load Paper      \" (2504 the library has no code of its own for this error)"},
  };
  for (const InErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.printer;
    std::unique_ptr<e2e::ChildProcess> printer = StartPrinter(name, "P7300001", c.options);
    ASSERT_TRUE(WaitForPorts({PortOf(name)})) << printer->Log();
    ASSERT_TRUE(e2e::WaitForLineSinceLastBoot(*printer, c.lcd)) << printer->Log();
    std::string log;
    EXPECT_EQ(RunPrint("in-error-" + name, &log), kRefused) << log;
    EXPECT_EQ(LinesOf(log, "open                         ok").size(), 1u) << log;
    EXPECT_EQ(LinesOf(log, c.named).size(), 1u) << log;
    EXPECT_TRUE(LinesOf(log, "media:").empty()) << log;
    EXPECT_TRUE(LinesOf(log, "picture size").empty()) << log;
    EXPECT_TRUE(LinesOf(log, "set up job").empty()) << log;
    EXPECT_EQ(LinesOf(log, "outcome: refused by the printer").size(), 1u) << log;
    printer->Stop();
    ASSERT_TRUE(WaitForPorts({})) << printer->Log();
  }
}

TEST_F(PrintSampleMessages, APrinterThatLeavesTheBusMidJobIsSaidToHaveLeft) {
  std::unique_ptr<e2e::ChildProcess> printer = StartPrinter("p1", "P7300001", {"--paced=100"});
  ASSERT_TRUE(WaitForPorts({PortOf("p1")})) << printer->Log();
  ASSERT_TRUE(e2e::WaitForLineSinceLastBoot(*printer)) << printer->Log();
  e2e::ChildProcess run({BOM7300_PRINT_PATH, "--one-sided"}, m_dir + "/gone.log");
  ASSERT_TRUE(run.Started());
  // Gone while the job is polled.
  ASSERT_TRUE(e2e::PollUntil([&] { return !LinesOf(run.Log(), "job 0x0001: ").empty(); }, kRunLimitMs)) << run.Log();
  printer->Stop();
  std::string log;
  EXPECT_EQ(Ended(run, &log), kPrinterLost) << log;
  EXPECT_EQ(LinesOf(log, "printer left the bus: job 0x0001 not printed").size(), 1u) << log;
  EXPECT_TRUE(LinesOf(log, "job not printed after").empty()) << log;
  EXPECT_EQ(LinesOf(log, "outcome: the printer left the bus or stopped answering").size(), 1u) << log;
}

// Killed while the picture's rows go out: the send fails and says so, and
// no line claims an end of the data that the printer never saw; the data
// phase's end, which asks nothing of the printer, says so when it shows.
TEST_F(PrintSampleMessages, APrinterKilledWhileTheRowsGoOutGetsNoEndOfData) {
  std::unique_ptr<e2e::ChildProcess> printer = StartPrinter("p1", "P7300001", {"--paced=100"});
  ASSERT_TRUE(WaitForPorts({PortOf("p1")})) << printer->Log();
  ASSERT_TRUE(e2e::WaitForLineSinceLastBoot(*printer)) << printer->Log();
  e2e::ChildProcess run({BOM7300_PRINT_PATH, "--one-sided"}, m_dir + "/killed.log");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(e2e::PollUntil([&] { return !LinesOf(run.Log(), "start print ").empty(); }, kRunLimitMs)) << run.Log();
  printer->Stop();
  std::string log;
  EXPECT_EQ(Ended(run, &log), kPrinterLost) << log;
  EXPECT_TRUE(LinesOf(log, "end print data").empty()) << log;
  if (!LinesOf(log, "send rows                    FAILED").empty()) {
    EXPECT_TRUE(LinesOf(log, "end data phase").empty()) << log;
  } else {
    EXPECT_EQ(LinesOf(log, "end data phase (host side)   ok").size(), 1u) << log;
  }
}

// Sent as soon as the printer is on the bus, while it still starts up (its
// ribbons, its paper): the program says it waits for the start-up, never
// takes the printer for one without media, and prints once it is ready.
TEST_F(PrintSampleMessages, APrintSentWhileThePrinterStartsUpWaitsForItAndPrints) {
  // The smallest picture the printer prints: its rows go out quickly.
  const std::string picture = m_dir + "/small.ppm";
  e2e::WritePpm(picture, testsupport::ColourBars(1200, 1200));
  std::unique_ptr<e2e::ChildProcess> printer = StartPrinter("p1", "P7300001", {"--paced=20"});
  ASSERT_TRUE(WaitForPorts({PortOf("p1")})) << printer->Log();
  e2e::ChildProcess run({BOM7300_PRINT_PATH, "--one-sided", "--image", picture}, m_dir + "/starting.log");
  std::string log;
  EXPECT_EQ(Ended(run, &log, e2e::kBootLimitMs), kPrinted) << log << printer->Log();
  EXPECT_EQ(LinesOf(log, "printer starting up (").size(), 1u) << log;
  EXPECT_TRUE(LinesOf(log, "media: none loaded").empty()) << log;
  EXPECT_EQ(LinesOf(log, "media: 2464 x 3024").size(), 1u) << log;
  EXPECT_EQ(LinesOf(log, "send rows                    ok").size(), 1u) << log;
  EXPECT_EQ(LinesOf(log, "outcome: printed").size(), 1u) << log;
}

// The Print command of a job lost on the cable after the job was set up:
// the start of the print fails with the cable's error, no row goes out and
// the program cancels the job at the printer, then ends with the failure's
// exit code. The printer's queue no longer holds the job at once (another
// host reads the job's printer-ID status: no copies, no phase; and no job
// heads the queue), long before the printer would drop a job whose image
// does not come, and the printer takes the next job and prints it.
TEST_F(PrintSampleMessages, AJobWhoseStartIsLostOnTheCableIsCancelledAndTheNextPrints) {
  const std::string printerBus = m_dir + "/printer-bus";
  ASSERT_EQ(sim::cable::EnsureDirectory(printerBus), 0);
  sim::cable::BusWatcher printerWatcher(printerBus);
  ASSERT_TRUE(printerWatcher.Ok());
  std::unique_ptr<e2e::ChildProcess> printer =
      StartPrinter("p1", "P7300001", {"--paced=100", "--usb-bus", printerBus});
  ASSERT_TRUE(e2e::WaitForBusPorts(printerBus, printerWatcher, {PortOf("p1")}, e2e::kBootLimitMs)) << printer->Log();
  e2e::FaultyCable cable(m_bus, printerBus, PortOf("p1"));
  ASSERT_TRUE(cable.Ok());
  ASSERT_TRUE(WaitForPorts({PortOf("p1")}));
  ASSERT_TRUE(e2e::WaitForLineSinceLastBoot(*printer)) << printer->Log();
  const std::string picture = m_dir + "/small.ppm";
  e2e::WritePpm(picture, testsupport::ColourBars(1200, 1200));
  auto print = [&](const std::string& name, std::string* pLog) {
    e2e::ChildProcess run({BOM7300_PRINT_PATH, "--one-sided", "--image", picture}, m_dir + "/" + name + ".log");
    return Ended(run, pLog, e2e::kBootLimitMs);
  };

  cable.DropNextCommand(kPrintCommand, sim::cable::Outcome::Error);
  std::string log;
  EXPECT_EQ(print("lost", &log), kFailed) << log;
  EXPECT_EQ(cable.Dropped(), 1);
  EXPECT_EQ(LinesOf(log, "set up job                   ok").size(), 1u) << log;
  EXPECT_EQ(LinesOf(log, "start print                  FAILED (2600 USB communication error.)").size(), 1u) << log;
  EXPECT_TRUE(LinesOf(log, "send rows").empty()) << log;
  EXPECT_EQ(LinesOf(log, "cancel job                   ok").size(), 1u) << log;
  EXPECT_EQ(LinesOf(log, "outcome: failed").size(), 1u) << log;
  const std::vector<std::string> ids = LinesOf(log, "job id: 0x");
  ASSERT_EQ(ids.size(), 1u) << log;
  const uint8_t job = static_cast<uint8_t>(std::stoul(ids[0].substr(10), nullptr, 16));

  {
    // Another host, on the printer's own bus, asks after the job by its
    // id and after the job heading the queue: the queue holds none.
    auto host = sim::cable::PrinterConnection::Open(printerBus, PortOf("p1"));
    ASSERT_TRUE(host);
    const QueueQuery queries[] = {
        {"printer-ID status of the job", kGetPrinterIdStatus, job, 0, {job, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"job status of the queue's head", kGetJobStatus, 0, kNoJob, {}},
    };
    for (const QueueQuery& q : queries) {
      const uint8_t packet[] = {static_cast<uint8_t>(q.code), static_cast<uint8_t>(q.code >> 8), 1, 0, q.jobId};
      ASSERT_EQ(host->BulkOut(packet, sizeof packet, 5000).outcome, sim::cable::Outcome::Done) << q.what;
      const sim::cable::TransferResult reply = host->BulkIn(4096, 5000);
      ASSERT_EQ(reply.outcome, sim::cable::Outcome::Done) << q.what;
      ASSERT_GE(reply.data.size(), 10u) << q.what;
      EXPECT_EQ(reply.data[1], q.errorCode) << q.what;
      if (q.errorCode == 0) {
        EXPECT_EQ(std::vector<uint8_t>(reply.data.begin() + 10, reply.data.end()), q.data) << q.what;
      }
    }
  }

  EXPECT_EQ(print("next", &log), kPrinted) << log << printer->Log();
  EXPECT_EQ(LinesOf(log, "send rows                    ok").size(), 1u) << log;
  EXPECT_EQ(LinesOf(log, "outcome: printed").size(), 1u) << log;
  // The printer never had to drop the cancelled job itself.
  EXPECT_EQ(printer->Log().find("cancelled"), std::string::npos) << printer->Log();
}

}  // namespace
