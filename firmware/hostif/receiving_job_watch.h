// The bound on a host job's images: a job the host set up stays the
// receiving job, and the printer takes no other job, only as long as its
// images keep coming. With no CMD_PRINT and no image data for
// RECEIVING_JOB_LIMIT_MS (the colour print's wait for a job's image) while
// the job is not printing, the job is cancelled (mode 1) and the next
// set-up is served again. A job that prints meanwhile is left to the print
// sequence, whose own image wait of the same length ends it.
#pragma once

#include <cstdint>

inline constexpr uint32_t RECEIVING_JOB_LIMIT_MS = 60000;

// A set-up created the receiving job `ucJobId`: its time starts.
void WatchReceivingJob(uint8_t ucJobId);
// A CMD_PRINT or an image's data came for the receiving job: its time
// starts again.
void RefreshReceivingJob();
// An image whose data did not all arrive (the host stopped sending, or the
// receive was never armed): the receiving job `ucJobId` is cancelled (mode
// 1) and the log says so, as it does for a job whose image never came.
void CancelIncompleteJob(uint8_t ucJobId);
// Run with the command events: cancels the watched job when it is still
// receiving, not printing, and its time has run out. 1 when it cancelled,
// else 0.
int32_t CheckReceivingJob();
