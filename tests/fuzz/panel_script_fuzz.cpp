// Panel-language bytes into the script parsers: a whole script and, line by
// line, the parser of typed lines, both the panel's own and printer-sim's,
// which takes the operator's actions beside the keys. Every line is either a
// command or refused with a one-line message that names its line; a refused
// script keeps nothing; every command describes itself; a line the panel's
// parser takes, printer-sim's takes as the same command.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/operator_actions.h"
#include "sim/panel/panel_script.h"

namespace {

// A refused line's message: its line named, on one line.
bool NamesItsLine(const std::string& error, size_t lineNumber) {
  return error.rfind("line " + std::to_string(lineNumber) + ": ", 0) == 0 && error.find('\n') == std::string::npos;
}

bool SameCommand(const sim::PanelCommand& a, const sim::PanelCommand& b) {
  return a.kind == b.kind && a.keys == b.keys && a.duration == b.duration && a.text == b.text && a.line == b.line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<sim::PanelCommand> commands;
  std::string error;
  const bool bScript = sim::ParsePanelScript(text, &commands, &error);
  if (!bScript && (!commands.empty() || error.rfind("line ", 0) != 0)) std::abort();
  std::vector<sim::PanelCommand> operatorCommands;
  std::string operatorError;
  const bool bOperatorScript = sim::ParseOperatorScript(text, &operatorCommands, &operatorError);
  if (!bOperatorScript && (!operatorCommands.empty() || operatorError.rfind("line ", 0) != 0)) std::abort();

  size_t lineNumber = 0;
  bool bAllLines = true;
  bool bAllOperatorLines = true;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    ++lineNumber;
    std::optional<sim::PanelCommand> command;
    std::string lineError;
    const bool bLine = sim::ParsePanelLine(line, lineNumber, &command, &lineError);
    if (bLine) {
      if (command) {
        if (command->line != lineNumber || command->keys > 0x3F) std::abort();
        if (sim::DescribePanelCommand(*command).empty()) std::abort();
      }
    } else {
      bAllLines = false;
      if (command || lineError.rfind("line " + std::to_string(lineNumber) + ": ", 0) != 0) std::abort();
    }
    std::optional<sim::PanelCommand> operatorCommand;
    std::string operatorLineError;
    if (sim::ParseOperatorLine(line, lineNumber, &operatorCommand, &operatorLineError)) {
      if (bLine && command.has_value() != operatorCommand.has_value()) std::abort();
      if (bLine && command && !SameCommand(*command, *operatorCommand)) std::abort();
      if (operatorCommand) {
        if (operatorCommand->line != lineNumber || sim::DescribePanelCommand(*operatorCommand).empty()) std::abort();
        if (operatorCommand->kind == sim::PanelCommand::Kind::Act &&
            (operatorCommand->text.empty() || operatorCommand->text.find_first_of(" \t\r\n#") != std::string::npos)) {
          std::abort();
        }
      }
    } else {
      bAllOperatorLines = false;
      if (bLine || !NamesItsLine(operatorLineError, lineNumber)) std::abort();
    }
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
  }
  if (bAllLines != bScript || bAllOperatorLines != bOperatorScript) std::abort();
  return 0;
}
