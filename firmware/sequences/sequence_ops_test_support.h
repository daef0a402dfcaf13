// Recording doubles of the operations the paper actions and the ribbon
// set-up call (the set-up's unit steps in the ribbon sequences' table,
// RecordUnitSteps): each call is written as "name(arguments)" in order,
// and answers the result the test gave its name (0 unless given).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "firmware/sequences/paper_actions.h"
#include "firmware/sequences/ribbon_sequence_calls.h"
#include "firmware/sequences/ribbon_setup.h"

namespace seqtest {

struct Recorder {
  std::vector<std::string> calls;
  std::map<std::string, int32_t> results;
  // What InitRibbonUnit reports per unit.
  uint32_t sizes[2] = {1, 1};
  uint32_t kinds[2] = {1, 1};
  uint32_t paperEmptyState = 1;
};
inline Recorder g_rec;

template <typename... Args>
int32_t Record(const char* pszName, Args... args) {
  std::string call = std::string(pszName) + "(";
  [[maybe_unused]] const char* pszSeparator = "";
  ((call += pszSeparator + std::to_string(args), pszSeparator = ","), ...);
  g_rec.calls.push_back(call + ")");
  const auto it = g_rec.results.find(pszName);
  return it == g_rec.results.end() ? 0 : it->second;
}

inline const PaperActionOps kRecordedPaperOps = {
    [](uint32_t k, uint32_t m, uint32_t mask) { return Record("Halfback", k, m, mask); },
    [](uint32_t mask) { return Record("PrepareReloadPath", mask); },
    [](uint32_t k, uint32_t mask) { return Record("Reload", k, mask); },
    [](uint32_t c, uint32_t* pulDone, uint32_t mask) {
      *pulDone = 1;
      return Record("Rollback", c, mask);
    },
    [](uint32_t mask) { return Record("Precut", mask); },
    [](uint32_t mask) { return Record("NoPaperSend", mask); },
    [](uint32_t mask) { return Record("EndRollback", mask); },
    [] { return Record("MechaAllOff"); },
    [] { return Record("RestoreMechaHome"); },
};

// The per-unit ribbon steps the set-up shares with the ribbon
// initialisation, recorded in `pCalls` (the rest of the table stays).
inline void RecordUnitSteps(RibbonSequenceCalls* pCalls) {
  pCalls->pfnInitRibbonUnit = [](uint32_t u, uint32_t* pulSize, uint32_t* pulKind, uint32_t keep, uint32_t mask) {
    *pulSize = g_rec.sizes[u];
    *pulKind = g_rec.kinds[u];
    return Record(u == 0 ? "InitRibbonUnitL" : "InitRibbonUnitR", keep, mask);
  };
  pCalls->pfnCheckKeptRibbonUnit = [](uint32_t u, uint32_t mask) { return Record("CheckKeptRibbonUnit", u, mask); };
  pCalls->pfnInitialRibbonWinding = [](uint32_t m) { return Record("InitialRibbonWinding", m); };
  pCalls->pfnDetectRibbonDriveMode = [](uint32_t u, uint32_t mask) { return Record("DetectRibbonDriveMode", u, mask); };
  pCalls->pfnCheckRibbonLoaded = [](uint32_t t, uint32_t mask) { return Record("CheckRibbonLoaded", t, mask); };
}

inline const RibbonSetupOps kRecordedSetupOps = {
    [](uint32_t mask) { return Record("InitPaperRollRotation", mask); },
    [](uint32_t t, uint32_t mask) { return Record(t == 2 ? "TurnPaperRollToLoad" : "TurnPaperRoll", t, mask); },
    [](uint32_t p, uint32_t mask) { return Record("MovePathSelect", p, mask); },
    [](uint32_t p, uint32_t mask) { return Record("MoveLoadPinch", p, mask); },
    [](uint32_t m, uint32_t mask) { return Record("PaperLoading", m, mask); },
    [](uint32_t m, uint32_t mask) { return Record("PaperLoadSequence", m, mask); },
    [](uint32_t m, uint32_t mask) { return Record("PaperLoadFinish", m, mask); },
    [](uint32_t m, uint32_t mask) { return Record("PaperLoadFinishNoCut", m, mask); },
    []() -> uint32_t {
      Record("PaperEmptyState");
      return g_rec.paperEmptyState;
    },
    [] { return Record("MechaAllOff"); },
    [] { return Record("RestoreMechaHome"); },
};

}  // namespace seqtest
