#pragma once
// Whether a conversion reads and decodes its frames on a second thread ahead of the encoder, or
// reads each frame on the calling thread when the encoder asks for it. Reading ahead pays only
// when a second core is free for it: on one core, or beside programs that keep the other cores
// busy, the two threads take turns on one core and each hand-over between them costs a wake-up
// and a switch.

#include "platform/machine_share.h"

namespace orvane {

enum class PipelineShape {
  kOneThread,  // the calling thread reads each frame when it needs it
  kReadAhead,  // a second thread reads ahead (conversion/frame_prefetcher.h)
};

// kReadAhead when at least two of the cores this process may use are free: of the machine's
// cores, those not taken by the other running tasks, but no more than the usable ones.
PipelineShape ChoosePipelineShape(const MachineShare& share);

}  // namespace orvane
