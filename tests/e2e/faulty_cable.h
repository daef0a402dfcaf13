// A cable with a fault: it stands between the hosts' bus directory and a
// printer-sim on a bus directory of its own, as the printer at the same
// port, and carries every message of the cable's wire (cable_wire.h) both
// ways as it is, each client on a connection of its own to the printer,
// except the one command it was told to drop: the next bulk OUT transfer
// that is one command packet of that code ends for the host with the
// outcome given and nothing of it reaches the printer. A host sees a
// transfer fail on the cable, as a bad cable or a loose plug makes one
// fail, while the printer carries on.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/cable/cable_bus.h"
#include "sim/cable/cable_wire.h"

namespace e2e {

class FaultyCable {
 public:
  // Listens as the printer at `port` on `hostBus`; each client it takes is
  // carried to the printer's socket at `port` on `printerBus`.
  FaultyCable(std::string hostBus, std::string printerBus, std::string port)
      : m_hostBus(std::move(hostBus)), m_printerBus(std::move(printerBus)), m_port(std::move(port)) {
    if (pipe2(m_wake, O_CLOEXEC) != 0) return;
    const std::string temp = "." + sim::cable::SocketFileName(m_port) + ".faulty";
    const sim::cable::UnixAddress address(m_hostBus, temp);
    m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listen < 0 || !address.Ok() || bind(m_listen, address.Get(), address.Length()) != 0 ||
        listen(m_listen, 8) != 0) {
      return;
    }
    // The file appears with the socket already listening.
    m_socketPath = m_hostBus + "/" + sim::cable::SocketFileName(m_port);
    if (rename((m_hostBus + "/" + temp).c_str(), m_socketPath.c_str()) != 0) return;
    m_ok = true;
    m_thread = std::thread([this] { Loop(); });
  }
  ~FaultyCable() {
    if (m_thread.joinable()) {
      const char c = 'q';
      if (write(m_wake[1], &c, 1) == 1) m_thread.join();
    }
    if (!m_socketPath.empty()) unlink(m_socketPath.c_str());
    for (const auto& [client, printer] : m_pairs) {
      close(client);
      close(printer);
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  FaultyCable(const FaultyCable&) = delete;
  FaultyCable& operator=(const FaultyCable&) = delete;

  bool Ok() const { return m_ok; }

  // The next command packet of `code` sent alone in a bulk OUT transfer
  // ends with `outcome`, none of its bytes sent on.
  void DropNextCommand(uint16_t code, sim::cable::Outcome outcome) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropCode = code;
    m_dropOutcome = outcome;
    m_armed = true;
  }
  // The transfers dropped so far.
  int Dropped() const { return m_dropped.load(); }

 private:
  // Whether a client's message is the command to drop (and disarms), with
  // the outcome its transfer ends with.
  bool Drops(const sim::cable::Message& message, sim::cable::Outcome* pOutcome) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool command = message.kind == sim::cable::Kind::BulkOut && message.arg1 == 0 &&
                         message.arg0 == message.payload.size() && message.payload.size() >= 4 &&
                         sim::cable::GetLe16(message.payload.data()) == m_dropCode;
    if (!m_armed || !command) return false;
    m_armed = false;
    *pOutcome = m_dropOutcome;
    return true;
  }

  void Loop() {
    std::vector<uint8_t> buffer(sim::cable::kMaxMessage);
    for (;;) {
      std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
      for (const auto& [client, printer] : m_pairs) {
        fds.push_back({client, POLLIN, 0});
        fds.push_back({printer, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      if (fds[1].revents & POLLIN) Take();
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const bool fromClient = i % 2 == 0;
        const int from = fds[i].fd;
        const int client = fromClient ? from : fds[i - 1].fd;
        const ssize_t n = recv(from, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          Drop(client);
          break;
        }
        sim::cable::Message message;
        sim::cable::Outcome outcome = sim::cable::Outcome::Done;
        if (fromClient && sim::cable::Decode(buffer.data(), static_cast<size_t>(n), &message) &&
            Drops(message, &outcome)) {
          const std::vector<uint8_t> result =
              sim::cable::Encode(sim::cable::Kind::Result, message.tag, static_cast<uint32_t>(outcome), 0);
          ++m_dropped;
          if (send(client, result.data(), result.size(), MSG_NOSIGNAL) < 0) Drop(client);
          break;
        }
        const int to = fromClient ? m_pairs[client] : client;
        if (send(to, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
          Drop(client);
          break;
        }
      }
    }
  }

  // A new client: its own connection to the printer.
  void Take() {
    const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const sim::cable::UnixAddress address(m_printerBus, sim::cable::SocketFileName(m_port));
    const int printer = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (printer < 0 || !address.Ok() || connect(printer, address.Get(), address.Length()) != 0) {
      if (printer >= 0) close(printer);
      close(client);
      return;
    }
    m_pairs[client] = printer;
  }

  void Drop(int client) {
    close(m_pairs[client]);
    close(client);
    m_pairs.erase(client);
  }

  std::string m_hostBus;
  std::string m_printerBus;
  std::string m_port;
  std::string m_socketPath;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  bool m_ok = false;
  std::map<int, int> m_pairs;  // client -> printer; the thread's own
  std::mutex m_mutex;
  bool m_armed = false;
  uint16_t m_dropCode = 0;
  sim::cable::Outcome m_dropOutcome = sim::cable::Outcome::Error;
  std::atomic<int> m_dropped{0};
  std::thread m_thread;
};

}  // namespace e2e
