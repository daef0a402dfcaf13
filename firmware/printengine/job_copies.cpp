// Printing a job copy by copy: each print-order row takes its slot, each
// cut sheet counts its copies, and a job whose copies are done (or that
// was cancelled) retires with its image buffers back in the pools.
#include "firmware/control/leds.h"
#include "firmware/devices/buf_slot_table.h"
#include "firmware/printengine/print_job_queue.h"

// Prints the active head job copy by copy. StartSlotPrint is called once per print-order row: it
// clears that row's slot from the pending mask and marks the slot printing. CopyPrinted then
// counts the sheet's copies through NextCopyOrRetire. While copies remain, the job is re-armed and
// the order index returns to row 0. On the last copy the masks are cleared, the buffers go back to
// their pools and RetireJob moves the record to the free list. In multi-up mode the merged
// record's pending mask is cleared alongside, and cancelled jobs leave only after the whole sheet.
int32_t CPrintJobQueue::StartSlotPrint() {
  PrintJobRecord* const pJob = m_pActiveHead;
  if (pJob == nullptr) {
    PublishJobStatus(this);
    return -1;
  }
  // Code 0 (past the last row, a finish row, or a side outside A and B) clears no bit and makes
  // GetImageSlot fail, so no slot changes state.
  const uint32_t ulCode = CurrentRowSlotCode();
  pJob->ucPendingMask &= static_cast<uint8_t>(~ulCode);
  if (g_ulPrintMode == PRINT_MODE_MULTI_UP) g_MergedJobRecord.ucPendingMask &= static_cast<uint8_t>(~ulCode);
  // The index advances even for code 0, so each call consumes one row; NextCopyOrRetire resets it
  // to 0 for the next copy.
  ++m_ulPrintOrderIndex;
  ImageSlot* pSlot = nullptr;
  if (GetImageSlot(pJob, ulCode, &pSlot) == 0) pSlot->usSlotState = SLOT_PRINTING;
  PublishJobStatus(this);
  return 0;
}

int32_t CPrintJobQueue::CopyPrinted(uint32_t* pulMore) {
  PrintJobRecord* pCurrent = nullptr;
  if (GetCurrentJob(&pCurrent) != 0) {
    PublishJobStatus(this);
    return -1;
  }
  // One copy is counted per picture on the sheet, stopping at the first failure. Example: with two
  // pictures per sheet and a head job with one copy left, the first call retires it and the second
  // counts a copy of the new head.
  const uint32_t ulPictures = pCurrent->pPrintSize != nullptr ? pCurrent->pPrintSize->ulPicturesPerSheet : 1;
  int32_t lResult = 0;
  for (uint32_t i = 0; i < ulPictures; ++i) {
    lResult = NextCopyOrRetire(pulMore);
    if (lResult != 0) break;
  }
  if (g_ulPrintMode == PRINT_MODE_MULTI_UP) {
    // The jobs cancelled meanwhile leave after the sheet.
    PrintJobRecord* pJob = m_pActiveHead;
    while (pJob != nullptr) {
      // Taken before RemoveJob, which unlinks the record and appends it to the free list with its
      // link reset.
      PrintJobRecord* const pNext = pJob->pNext;
      if (pJob->usCancelRequest != 0) {
        ClearCopies(pJob);
        RemoveJob(pJob);
      }
      pJob = pNext;
    }
  }
  PublishJobStatus(this);
  return lResult;
}

int32_t CPrintJobQueue::NextCopyOrRetire(uint32_t* pulMore) {
  PrintJobRecord* const pJob = m_pActiveHead;
  if (pJob == nullptr) return -1;
  ++pJob->usCopiesPrinted;
  // Held at 0, so a job with no copies left retires on its next count.
  if (pJob->usCopiesLeft > 0) --pJob->usCopiesLeft;
  // Outside multi-up a cancel acts at once, before the copies-left test below; in multi-up,
  // CopyPrinted removes cancelled jobs after the sheet.
  if (pJob->usCancelRequest != 0 && g_ulPrintMode != PRINT_MODE_MULTI_UP) ClearCopies(pJob);
  if (pJob->usCopiesLeft > 0) {
    // Every expected picture is pending again for the next copy.
    pJob->ucPendingMask = pJob->ucExpectedMask;
    RearmSlots(pJob);
    m_ulPrintOrderIndex = 0;
    *pulMore = 1;
  } else {
    pJob->ucExpectedMask = 0;
    pJob->ucReceivedMask = 0;
    pJob->ucCompleteMask = 0;
    pJob->ucPendingMask = 0;
    *pulMore = 0;
    FreeImageBuffers(pJob);
    // A job ended while still receiving takes the receiving pointer with
    // it; a later job that is receiving keeps it.
    if (pJob == m_pReceivingJob) m_pReceivingJob = nullptr;
    RetireJob();
    // Cleared after retirement, so the record sits on the free list with no cancel pending.
    if (pJob->usCancelRequest != 0) pJob->usCancelRequest = 0;
  }
  PublishJobStatus(this);
  return 0;
}

// Pops the head onto the free list and flags the new head printing. Both counts stop at 0, and the
// ready count drops only for a job marked complete.
int32_t CPrintJobQueue::RetireJob() {
  PrintJobRecord* const pJob = m_pActiveHead;
  if (pJob == nullptr) return -1;
  m_pActiveHead = pJob->pNext;
  ReturnToFreeList(pJob);
  if (m_usActiveCount > 0) --m_usActiveCount;
  if (m_pActiveHead != nullptr) m_pActiveHead->ucPrinting = 1;
  if (pJob->usComplete != 0 && m_usReadyCount > 0) --m_usReadyCount;
  SwitchReadyLedByPool();
  return 0;
}

// Only ever switches the LED on, when TestAll of the colour pool leaves the flag 0; this method
// never switches it off.
void CPrintJobQueue::SwitchReadyLedByPool() const {
  uint32_t ulAllReleased = 0;
  g_pCurBufSlots[BUF_POOL_COLOUR]->TestAll(&ulAllReleased, 1);
  if (ulAllReleased == 0) g_LedReady.On();
}

int32_t CPrintJobQueue::RearmSlots(PrintJobRecord* pJob) {
  for (ImageSlot* pSlot : SlotsOf(pJob)) {
    // Slots past SLOT_EXPECTED, such as one printing, go back to SLOT_RECEIVED; unused and
    // expected slots keep their state.
    if (pSlot->usSlotState > SLOT_EXPECTED) pSlot->usSlotState = SLOT_RECEIVED;
  }
  return 0;
}

int32_t CPrintJobQueue::FreeImageBuffers(PrintJobRecord* pJob) {
  struct PooledSlot {
    ImageSlot* pSlot;
    uint32_t ulPool;
  };
  const PooledSlot aSlots[] = {{&pJob->slotColorA, BUF_POOL_COLOUR},
                               {&pJob->slotSpA, BUF_POOL_ONE_BIT},
                               {&pJob->slotColorB, BUF_POOL_COLOUR},
                               {&pJob->slotSpB, BUF_POOL_ONE_BIT}};
  for (const PooledSlot& s : aSlots) {
    // A slot owning no buffer, like the blank fill-in, has nothing to give back.
    if (s.pSlot->ucOwnsBuffer == 0) continue;
    // Colour slots return to the colour pool and SP slots to the one-bit pool, each addressed by
    // its offset from IMAGE_ADDRESS_BASE.
    g_pCurBufSlots[s.ulPool]->FreeByAddress(s.pSlot->ulImageAddress - IMAGE_ADDRESS_BASE);
  }
  return 0;
}

int32_t CPrintJobQueue::ClearPrintingFlags() {
  for (PrintJobRecord* pJob = m_pActiveHead; pJob != nullptr; pJob = pJob->pNext) pJob->ucPrinting = 0;
  return 0;
}

void CPrintJobQueue::RemoveJob(PrintJobRecord* pJob) {
  // A record not on the active list is left untouched.
  if (UnlinkActive(pJob) != 0) return;
  if (pJob == m_pReceivingJob) m_pReceivingJob = nullptr;
  if (pJob->usComplete != 0 && m_usReadyCount > 0) --m_usReadyCount;
  if (m_usActiveCount > 0) --m_usActiveCount;
  FreeImageBuffers(pJob);
  ReturnToFreeList(pJob);
}

void CPrintJobQueue::ReturnToFreeList(PrintJobRecord* pJob) {
  pJob->ucPrinting = 0;
  AppendToList(&m_pFreeHead, pJob);
}
