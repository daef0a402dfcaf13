// Multi-up sheets: the first three active jobs looked at, the selector of
// the next sheet decided by the media, the jobs' sizes, copies left and
// how long the jobs have waited, and the merged record built.
#include "firmware/printengine/print_job_merge.h"

#include <cstring>

#include "firmware/devices/settings.h"
#include "firmware/platform/us_timer.h"
#include "firmware/printengine/media_config.h"
#include "firmware/printengine/print_job_queue.h"

// The one merged record that MergeJobs rebuilds for each multi-up sheet. It starts as a copy of
// the first job and then takes the layout, cuts, masks, fill-in side and combined options of the
// jobs it merges.
constinit PrintJobRecord g_MergedJobRecord{};
// Set by MergeJobs from GetNthActiveJob with the merged job count. The tests expect it to be the
// last job merged, whose progress MergeMasks copies into the merged record.
PrintJobRecord* g_pMergeTargetJob;

namespace {

// Selector 0 means no sheet yet. The decision functions return it while a partner may still
// arrive.
constexpr uint32_t kWait = 0;
// Wildcard in kLayoutChoices. Because it is 0, a row with kAny also matches a job whose size id is
// 0.
constexpr uint32_t kAny = 0;

// The layout record of a sheet by its selector and the first two jobs'
// size ids (kAny: whatever the id).
struct LayoutChoice {
  uint8_t ucSelectorFrom;
  uint8_t ucSelectorTo;
  uint8_t ucId1;
  uint8_t ucId2;
  uint8_t ucLayout;
};

// MergedLayoutId scans these rows in order and returns the first match. For example, selector 3
// with ids 8 then 7 gives layout 11, and selector 5 falls in 4..7 and gives 16. Selector 2 with id
// 9 matches no row and gives 0, so PrintSizeOfId returns nullptr and MergeJobs fails.
constexpr LayoutChoice kLayoutChoices[] = {
    {2, 2, 7, kAny, 10}, {2, 2, 8, kAny, 14},  // two copies of one job
    {3, 3, 7, 7, 10},    {3, 3, 8, 7, 11},    {3, 3, 9, 7, 12},
    {3, 3, 7, 8, 13},    {3, 3, 8, 8, 14},    {3, 3, 7, 9, 15},
    {4, 7, kAny, kAny, 16},  // three pictures
};

// What the decision reads of a job.
struct JobView {
  bool bPresent = false;
  uint32_t ulId = 0;  // 0 without a print size
  uint32_t ulLeft = 0;
  bool bDone = false;
  bool bTimedOut = false;
};

// A null job gives a view with bPresent false and every other field zero or false. The rules read
// such a view as "no such job".
JobView ViewOf(const PrintJobRecord* pJob, uint32_t ulNowUs, uint32_t ulWaitUs) {
  JobView v;
  if (pJob == nullptr) return v;
  v.bPresent = true;
  v.ulId = pJob->pPrintSize != nullptr ? pJob->pPrintSize->ulSizeId : 0;
  v.ulLeft = pJob->usCopiesLeft;
  v.bDone = pJob->usComplete != 0;
  // Unsigned subtraction gives the right elapsed time even across the timer's wraparound. The test
  // is strict, so with a wait of 0 a job times out only once at least one microsecond has passed.
  v.bTimedOut = ulNowUs - pJob->ulCompletionTick > ulWaitUs;
  return v;
}

// Zero in b, c or d marks an unused argument, so an id of 0 can only match through a. For example,
// IdIn(0, 7, 8) is false.
bool IdIn(uint32_t ulId, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
  return ulId == a || (b != 0 && ulId == b) || (c != 0 && ulId == c) || (d != 0 && ulId == d);
}

// A lone first job prints once it has waited long enough.
uint32_t AloneOrWait(const JobView& j, uint32_t ulAlone) { return j.bTimedOut ? ulAlone : kWait; }

// A picture that fits twice on the sheet.
uint32_t RuleA(const JobView& j1, const JobView& j2) {
  // Two or more copies left fill the sheet with two copies of the first job (selector 2).
  if (j1.ulLeft >= 2) return 2;
  if (!j2.bPresent) return AloneOrWait(j1, 1);
  // A complete second job of id 7 or 8 shares the sheet (selector 3). Any other complete second
  // job leaves the first to print alone.
  if (j2.bDone) return IdIn(j2.ulId, 7, 8) ? 3u : 1u;
  // A second job still receiving is waited for when its size is unknown or it could share.
  // Otherwise the first job prints alone now.
  return j2.ulId == 0 || IdIn(j2.ulId, 7, 8) ? kWait : 1u;
}

// A picture that fits once beside an id-7 picture.
uint32_t RuleB(const JobView& j1, const JobView& j2) {
  // Unlike RuleA, extra copies of this size never share a sheet, so the first job prints alone.
  if (j1.ulLeft >= 2) return 1;
  if (!j2.bPresent) return AloneOrWait(j1, 1);
  // Only a complete id-7 job joins this size. For example, 8 followed by 8 prints 8 alone.
  if (j2.bDone) return j2.ulId == 7 ? 3u : 1u;
  return j2.ulId != 0 && j2.ulId != 7 ? 1u : kWait;
}

uint32_t SmallMedia(const JobView& j1, const JobView& j2) {
  // These ids print alone at once and never wait for a partner.
  if (IdIn(j1.ulId, PRINT_SIZE_ID_8X10, PRINT_SIZE_ID_8X12, 9)) return 1;
  if (j1.ulId == 7) return RuleA(j1, j2);
  if (j1.ulId == 8) return RuleB(j1, j2);
  // Any other id, including 0 (no print size yet), waits.
  return kWait;
}

// The short picture on the large media: up to three on a sheet.
uint32_t LargeMediaShort(const JobView& j1, const JobView& j2, const JobView& j3) {
  // Three or more copies left put three copies of the first job on the sheet (selector 4).
  if (j1.ulLeft > 2) return 4;
  if (j1.ulLeft == 2) {
    if (!j2.bPresent) return AloneOrWait(j1, 2);
    // With exactly two copies left, a complete id-7 second job takes the third place (selector 5).
    // Any other complete job leaves just the two copies (selector 2).
    if (j2.bDone) return j2.ulId == 7 ? 5u : 2u;
    return j2.ulId == 0 || j2.ulId == 7 ? kWait : 2u;
  }
  if (!j2.bPresent) return AloneOrWait(j1, 1);
  if (j2.bDone && j2.ulId == 7) {
    // The second job's own spare copies fill the third place (selector 6).
    if (j2.ulLeft > 1) return 6;
    // The wait here is measured from the second job's completion, not the first's. So an old first
    // job with a young second job still waits.
    if (!j3.bPresent) return AloneOrWait(j2, 3);
    // A complete id-7 third job makes a three-job sheet (selector 7). Any other complete third job
    // leaves the first two (selector 3).
    if (j3.bDone) return j3.ulId == 7 ? 7u : 3u;
    return j3.ulId == 0 || j3.ulId == 7 ? kWait : 3u;
  }
  // A single id-7 picture pairs with a complete 8 or 9. Any other complete job leaves it alone.
  if (j2.bDone) return IdIn(j2.ulId, 8, 9) ? 3u : 1u;
  // A receiving second job that could still pair, or whose size is unknown, is waited for.
  return j2.ulId == 0 || IdIn(j2.ulId, 7, 8, 9) ? kWait : 1u;
}

uint32_t LargeMedia(const JobView& j1, const JobView& j2, const JobView& j3) {
  // The full sizes print alone at once. Any id not handled below, including 0, waits.
  if (IdIn(j1.ulId, PRINT_SIZE_ID_8X10, PRINT_SIZE_ID_8X12)) return 1;
  if (j1.ulId == 8) return RuleA(j1, j2);
  if (j1.ulId == 9) return RuleB(j1, j2);
  if (j1.ulId == 7) return LargeMediaShort(j1, j2, j3);
  return kWait;
}

// The compatibility tests a selector's sheet needs: the selector it falls
// back to for incompatible jobs, or -1 (selector 0) when a test fails.
int32_t ApplyCompatibility(uint32_t* pulSelector, PrintJobRecord* pJob1, PrintJobRecord* pJob2,
                           PrintJobRecord* pJob3) {
  const uint32_t ulSelector = *pulSelector;
  // Only these selectors put two different jobs on one sheet. Selectors 1, 2 and 4 take a single
  // job and skip the tests.
  if (ulSelector != 3 && ulSelector != 5 && ulSelector != 6 && ulSelector != 7) return 0;
  const auto fail = [pulSelector] {
    *pulSelector = 0;
    return -1;
  };
  const MergeCompatibility first = TestMergeCompatibility(pJob1, pJob2);
  // A failed test clears the selector and makes TryMergeJobs return -1, so nothing prints.
  if (first == MERGE_FAILS) return fail();
  // The first two jobs cannot share, so the first prints alone (selector 1).
  if (first == MERGE_INCOMPATIBLE) {
    *pulSelector = 1;
    return 0;
  }
  // Selectors 3, 5 and 6 share the sheet between just the first two jobs, so the third job is not
  // tested.
  if (ulSelector != 7) return 0;
  const MergeCompatibility second = TestMergeCompatibility(pJob2, pJob3);
  if (second == MERGE_FAILS) return fail();
  // Both pairs with the third job are tested before either result is used, so a failure in the
  // last pair aborts even when the second pair is only incompatible.
  const MergeCompatibility third = TestMergeCompatibility(pJob1, pJob3);
  if (third == MERGE_FAILS) return fail();
  // If the third job clashes with either of the others, only the first two share the sheet
  // (selector 3).
  if (second == MERGE_INCOMPATIBLE || third == MERGE_INCOMPATIBLE) *pulSelector = 3;
  return 0;
}

// One side's colour pictures of two jobs.
MergeCompatibility OvercoatsMatch(const PrintJobRecord* pX, const PrintJobRecord* pY, uint32_t ulSideIndex) {
  // The bit of the side's colour slot in the expected masks.
  const uint8_t ucCode = SlotCode(ulSideIndex, 0);
  const ImageSlot& x = ulSideIndex == 0 ? pX->slotColorA : pX->slotColorB;
  const ImageSlot& y = ulSideIndex == 0 ? pY->slotColorA : pY->slotColorB;
  const bool bX = (pX->ucExpectedMask & ucCode) != 0;
  const bool bY = (pY->ucExpectedMask & ucCode) != 0;
  // Kind 1 (no overcoat) and glossy share a sheet; matte only with matte.
  const auto glossy = [](uint16_t usKind) { return usKind == 1 || usKind == OVERCOAT_GLOSSY; };
  if (bX && bY) {
    // When x is matte, y must be matte as well. A glossy-type y is only incompatible, and any
    // other kind fails.
    if (x.usOvercoatKind == OVERCOAT_MATTE) {
      if (y.usOvercoatKind == OVERCOAT_MATTE) return MERGE_COMPATIBLE;
      return glossy(y.usOvercoatKind) ? MERGE_INCOMPATIBLE : MERGE_FAILS;
    }
    // When x is not matte, whatever its kind, only y's kind decides the result.
    if (glossy(y.usOvercoatKind)) return MERGE_COMPATIBLE;
    return y.usOvercoatKind == OVERCOAT_MATTE ? MERGE_INCOMPATIBLE : MERGE_FAILS;
  }
  if (!bX && !bY) return MERGE_COMPATIBLE;
  // Only one job has a picture on this side, so that job's kind decides. A matte picture alone is
  // incompatible.
  const uint16_t usKind = bX ? x.usOvercoatKind : y.usOvercoatKind;
  if (glossy(usKind)) return MERGE_COMPATIBLE;
  return usKind == OVERCOAT_MATTE ? MERGE_INCOMPATIBLE : MERGE_FAILS;
}

// Member pointers let the compatibility test and CombineRequests walk the same three request
// fields in one loop. The order is first side, unit A, then unit B.
constexpr uint32_t UnitAssignment::*kRequestFields[] = {&UnitAssignment::ulFirstSide, &UnitAssignment::ulUnitA,
                                                        &UnitAssignment::ulUnitB};

bool KeepsFirstJobsOptions(uint32_t ulSelector) { return MergedJobCount(ulSelector) == 1; }

int32_t CombineRequests(uint32_t ulSelector, const PrintJobRecord* pJob1, const PrintJobRecord* pJob2,
                        const PrintJobRecord* pJob3, UnitAssignment* pCombined) {
  *pCombined = pJob1->request;
  // Copies of one job keep its request unchanged.
  if (KeepsFirstJobsOptions(ulSelector)) return 0;
  for (uint32_t UnitAssignment::*pField : kRequestFields) {
    const uint32_t ulX = pJob1->request.*pField;
    const uint32_t ulY = pJob2 != nullptr ? pJob2->request.*pField : 0;
    int32_t lResult = 0;
    // Only a three-job sheet combines the third job's request. Selectors 5 and 6 ignore pJob3.
    if (ulSelector == 7) {
      const uint32_t ulZ = pJob3 != nullptr ? pJob3->request.*pField : 0;
      lResult = CombineMergedRequest(ulX, ulY, ulZ, &(pCombined->*pField));
    } else {
      lResult = CombineMergedRequest(ulX, ulY, &(pCombined->*pField));
    }
    // On a disagreement, the fields already walked have been written to *pCombined. MergeJobs
    // discards the whole result.
    if (lResult != 0) return -1;
  }
  return 0;
}

// The merged record's masks from the target's progress, and the tone
// curves of the slots the first job lacks from the job that has them.
void MergeMasks(PrintJobRecord* pJobs[3], uint32_t ulJobs, const PrintJobRecord* pTarget) {
  PrintJobRecord& m = g_MergedJobRecord;
  uint8_t ucExpected = 0;
  for (uint32_t i = 0; i < ulJobs; ++i) {
    if (pJobs[i] != nullptr) ucExpected = static_cast<uint8_t>(ucExpected | pJobs[i]->ucExpectedMask);
  }
  // Slots that other merged jobs expect but the target does not. They count as received and
  // complete, and only the target's own slots carry its real progress. For example, with expected
  // masks 4 and 1, and the target expecting 1 with nothing received, the received mask becomes 4 |
  // 0 = 4.
  const uint8_t ucOthers = static_cast<uint8_t>(ucExpected & ~pTarget->ucExpectedMask);
  m.ucExpectedMask = ucExpected;
  m.ucPendingMask = ucExpected;
  m.ucReceivedMask = static_cast<uint8_t>(ucOthers | pTarget->ucReceivedMask);
  m.ucCompleteMask = static_cast<uint8_t>(ucOthers | pTarget->ucCompleteMask);
  for (uint32_t ulSlot = 0; ulSlot < 4; ++ulSlot) {
    const uint8_t ucCode = static_cast<uint8_t>(1u << ulSlot);
    // The merged record is a copy of the first job, so the slots it already has keep their own
    // curves. Only slots it lacks are filled.
    if ((ucExpected & ucCode) == 0 || (pJobs[0]->ucExpectedMask & ucCode) != 0) continue;
    // The curve comes from the second job if it expects the slot, otherwise from the third. For
    // example, with expected masks {4, 1, 2}, bit 1 comes from job 2 and bit 2 from job 3.
    const PrintJobRecord* pFrom = pJobs[1] != nullptr && (pJobs[1]->ucExpectedMask & ucCode) != 0 ? pJobs[1] : pJobs[2];
    if (pFrom == nullptr) continue;
    ImageSlot* pTo = nullptr;
    ImageSlot* pSource = nullptr;
    g_PrintJobQueue.GetImageSlot(&m, ucCode, &pTo);
    g_PrintJobQueue.GetImageSlot(const_cast<PrintJobRecord*>(pFrom), ucCode, &pSource);
    std::memcpy(pTo->ausToneCurve, pSource->ausToneCurve, sizeof(pTo->ausToneCurve));
  }
}

// The fill-in side stays where every job of the sheet has it there.
void MergeFillIn(uint32_t ulSelector, PrintJobRecord* pJobs[3]) {
  PrintJobRecord& m = g_MergedJobRecord;
  const uint8_t uc1 = pJobs[0]->ucFillInSlot;
  const uint8_t uc2 = pJobs[1] != nullptr ? pJobs[1]->ucFillInSlot : 0;
  const uint8_t uc3 = pJobs[2] != nullptr ? pJobs[2]->ucFillInSlot : 0;
  const uint32_t ulJobs = MergedJobCount(ulSelector);
  // The fill-in side is kept for a single job, when the first job has none, or when every merged
  // job names the same side. For example, {1, 1, 4} over three jobs clears it.
  const bool bKeep = ulJobs == 1 || uc1 == 0 || (uc2 == uc1 && (ulJobs == 2 || uc3 == uc1));
  m.ucFillInSlot = bKeep ? uc1 : 0;
  if (bKeep) return;
  // Only the two colour slots lose their internal and fill-in flags. The SP slots keep theirs.
  for (ImageSlot* pSlot : {&m.slotColorA, &m.slotColorB}) {
    pSlot->usInternal = 0;
    pSlot->usFillIn = 0;
  }
}

}  // namespace

MergeCompatibility TestMergeCompatibility(const PrintJobRecord* pX, const PrintJobRecord* pY) {
  // A missing job counts as a failed test, which aborts the sheet.
  if (pX == nullptr || pY == nullptr) return MERGE_FAILS;
  for (uint32_t UnitAssignment::*pField : kRequestFields) {
    const uint32_t ulX = pX->request.*pField;
    const uint32_t ulY = pY->request.*pField;
    // A field that the first job leaves at 0 is skipped, so the second job's value there is never
    // range-checked, even a 7.
    if (ulX == 0) continue;
    if (ulX > 2) return MERGE_FAILS;
    if (ulY != 0 && ulY != ulX) return MERGE_INCOMPATIBLE;
  }
  const MergeCompatibility sideA = OvercoatsMatch(pX, pY, 0);
  // Requests are checked before overcoats, and side A before side B. The first result that is not
  // compatible is returned unchanged.
  if (sideA != MERGE_COMPATIBLE) return sideA;
  return OvercoatsMatch(pX, pY, 1);
}

uint32_t MergedLayoutId(uint32_t ulSelector, uint32_t ulId1, uint32_t ulId2) {
  for (const LayoutChoice& c : kLayoutChoices) {
    if (ulSelector < c.ucSelectorFrom || ulSelector > c.ucSelectorTo) continue;
    if (c.ucId1 != kAny && c.ucId1 != ulId1) continue;
    if (c.ucId2 != kAny && c.ucId2 != ulId2) continue;
    return c.ucLayout;
  }
  return 0;
}

PrintSizeRecord* PrintSizeOfId(uint32_t ulId) {
  for (PrintSizeRecord& r : g_PrintSizeTable) {
    // An id of 0 never matches and gives nullptr. The result points into g_PrintSizeTable.
    if (ulId != 0 && r.ulSizeId == ulId) return &r;
  }
  return nullptr;
}

int32_t CombineMergedRequest(uint32_t ulX, uint32_t ulY, uint32_t* pulCombined) {
  // A first value of 0 takes the second value as it stands, without a range check. For example,
  // (0, 7) gives 7.
  if (ulX == 0) {
    *pulCombined = ulY;
    return 0;
  }
  if (ulX > 2 || (ulY != 0 && ulY != ulX)) return -1;
  *pulCombined = ulX;
  return 0;
}

int32_t CombineMergedRequest(uint32_t ulX, uint32_t ulY, uint32_t ulZ, uint32_t* pulCombined) {
  // When the first job leaves the field at 0, the second job's value decides and the third must
  // match it. For example, (0, 0, 2) gives 2, but (0, 1, 2) fails.
  if (ulX == 0) return CombineMergedRequest(ulY, ulZ, pulCombined);
  if (ulX > 2 || (ulY != 0 && ulY != ulX) || (ulZ != 0 && ulZ != ulX)) return -1;
  *pulCombined = ulX;
  return 0;
}

int32_t CPrintJobQueue::TryMergeJobs(uint32_t* pulSelector, uint32_t ulMode) {
  *pulSelector = 0;
  PrintJobRecord* pJob1 = m_pActiveHead;
  if (pJob1 == nullptr) return 0;
  // From the idle check, the head job must be complete. Between sheets, TryMergeJobs may also
  // merge a head job that is still receiving.
  if (ulMode == MERGE_FROM_IDLE && pJob1->usComplete == 0) return 0;
  PrintJobRecord* pJob2 = pJob1->pNext;
  PrintJobRecord* pJob3 = pJob2 != nullptr ? pJob2->pNext : nullptr;
  const uint32_t ulNow = g_UsTimer.NowUs();
  // The wait setting is in seconds and is converted to microseconds to compare with the timer.
  const uint32_t ulWaitUs = static_cast<uint32_t>(SettingValue(g_ParamWaitTime)) * 1000000u;
  const JobView j1 = ViewOf(pJob1, ulNow, ulWaitUs), j2 = ViewOf(pJob2, ulNow, ulWaitUs),
                j3 = ViewOf(pJob3, ulNow, ulWaitUs);
  uint32_t ulMedia = 0;
  g_MediaConfig.GetMediaSize(&ulMedia);
  uint32_t ulSelector = 0;
  if (ulMedia == RIBBON_SIZE_8X10) {
    ulSelector = SmallMedia(j1, j2);
  } else if (ulMedia == RIBBON_SIZE_8X12) {
    ulSelector = LargeMedia(j1, j2, j3);
  } else {
    // Unknown or missing media merges nothing and reports an error, with the selector left at 0.
    return -1;
  }
  if (ApplyCompatibility(&ulSelector, pJob1, pJob2, pJob3) != 0) return -1;
  if (ulSelector == 0) return 0;
  // The decision only gives selectors whose layout and options exist.
  if (MergeJobs(ulSelector, pJob1, pJob2, pJob3) != 0) return -1;
  *pulSelector = ulSelector;
  PrintJobRecord* apJobs[3] = {pJob1, pJob2, pJob3};
  // The jobs are marked as printing only after the merged record is built. Jobs beyond the merged
  // count stay unmarked.
  for (uint32_t i = 0; i < MergedJobCount(ulSelector); ++i) apJobs[i]->ucPrinting = 1;
  return 0;
}

int32_t CPrintJobQueue::MergeJobs(uint32_t ulSelector, PrintJobRecord* pJob1, PrintJobRecord* pJob2,
                                  PrintJobRecord* pJob3) {
  // Selector 0 builds nothing and is not an error.
  if (ulSelector == 0) return 0;
  const uint32_t ulJobs = MergedJobCount(ulSelector);
  PrintJobRecord* apJobs[3] = {pJob1, pJob2, pJob3};
  if (ulJobs == 0 || pJob1 == nullptr) return -1;
  for (uint32_t i = 0; i < ulJobs; ++i) {
    if (apJobs[i] == nullptr) return -1;
  }
  UnitAssignment options{};
  // The options are combined before the merged record is touched. A disagreement therefore leaves
  // g_MergedJobRecord as it was, selector included.
  if (CombineRequests(ulSelector, pJob1, pJob2, pJob3, &options) != 0) return -1;
  PrintSizeRecord* pLayout = pJob1->pPrintSize;
  // Selector 1 prints the first job's own size. Every other selector looks up a layout from the
  // table by the first two jobs' ids. Rows for copies of one job ignore the second id.
  if (ulSelector != 1) {
    const uint32_t ulId1 = pJob1->pPrintSize != nullptr ? pJob1->pPrintSize->ulSizeId : 0;
    const uint32_t ulId2 = pJob2 != nullptr && pJob2->pPrintSize != nullptr ? pJob2->pPrintSize->ulSizeId : 0;
    pLayout = PrintSizeOfId(MergedLayoutId(ulSelector, ulId1, ulId2));
  }
  if (pLayout == nullptr) return -1;

  PrintJobRecord& m = g_MergedJobRecord;
  m = *pJob1;
  m.usMergeSelector = static_cast<uint16_t>(ulSelector);
  // The target is taken from the active queue by count, while MergeMasks uses the job passed in at
  // the same position.
  GetNthActiveJob(ulJobs, &g_pMergeTargetJob);
  m.pPrintSize = pLayout;
  // The layout's cut count is clipped to the record's capacity, and unused positions are zeroed.
  const uint32_t ulCuts = pLayout->ulCutCount < JOB_CUT_POSITIONS ? pLayout->ulCutCount : JOB_CUT_POSITIONS;
  m.ucCutCount = static_cast<uint8_t>(ulCuts);
  for (uint32_t i = 0; i < JOB_CUT_POSITIONS; ++i) {
    m.ausCutPositions[i] = static_cast<uint16_t>(i < ulCuts ? pLayout->aulCutPositions[i] : 0);
  }
  MergeMasks(apJobs, ulJobs, apJobs[ulJobs - 1]);
  MergeFillIn(ulSelector, apJobs);
  m.request = options;
  // The merged sheet counts as a single copy however many pictures it holds.
  m.usCopies = 1;
  m.usCopiesLeft = 1;
  m.usCopiesPrinted = 0;

  // Unit assignment runs on the merged record after m.request holds the combined options.
  int32_t lUnitA = 0, lUnitB = 0, lPathSide = 0, lPathSlot = 0;
  g_UnitPair.Resolve(&lUnitA, &lUnitB, &lPathSide, &lPathSlot);
  SetUnitAssignment(&m, static_cast<uint32_t>(lPathSide), static_cast<uint32_t>(lUnitA),
                    static_cast<uint32_t>(lUnitB));
  ResolveUnitAssignment(&m);
  SetCopyAssignments(&m);
  ApplyUnitAssignment(&m);
  return 0;
}
