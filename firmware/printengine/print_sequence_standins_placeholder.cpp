// TEMPORARY stand-ins for the colour and single-pass print sequences and
// the paper-path change, so the print-job sequence links before those
// parts land (this file goes when they do). Each logs once that it is a
// placeholder.
//
// What they do:
// - the colour sequences (colour- and mark-sensor ribbons) and the
//   single-pass sequence print nothing: they take the row's image off the
//   job's pending images and move the print order to the next row, as the
//   real sequences do at the end of a printed image, and return 0. The
//   finish row then runs the real cut and eject, which counts the copy, so
//   a job's copies go through the queue as if printed (no planes, no
//   sheet PNG);
// - the path change changes nothing (*pulChanged 0) and returns 0.
#include "firmware/platform/placeholder.h"
#include "firmware/printengine/print_job_queue.h"
#include "firmware/printengine/print_sequence.h"
#include "firmware/sequences/path_change.h"

namespace {

int32_t PassOverImage(bool& bLogged, const char* pszName) {
  LogPlaceholderOnce(bLogged, pszName);
  return g_PrintJobQueue.StartSlotPrint();
}

}  // namespace

int32_t ColorPrintSequence(uint32_t, uint32_t) {
  static bool s_bLogged;
  return PassOverImage(s_bLogged, "ColorPrintSequence (colour print sequence)");
}

int32_t ColorPrintSequenceMarkSen(uint32_t, uint32_t) {
  static bool s_bLogged;
  return PassOverImage(s_bLogged, "ColorPrintSequenceMarkSen (colour print sequence)");
}

int32_t SinglePassPrintSequence(uint32_t, uint32_t) {
  static bool s_bLogged;
  return PassOverImage(s_bLogged, "SinglePassPrintSequence (single-pass print sequence)");
}

int32_t ChangePathIfNeeded(uint32_t, uint32_t, uint32_t* pulChanged, uint32_t) {
  static bool s_bLogged;
  LogPlaceholderOnce(s_bLogged, "ChangePathIfNeeded (paper-path change)");
  *pulChanged = 0;
  return 0;
}
