#pragma once
// Whether a conversion reads and decodes its frames on a second thread ahead of the encoder, or
// reads each frame on the calling thread when the encoder asks for it. On one usable core the
// two threads can only take turns, and each hand-over between them costs a wake-up and a
// switch: the calling thread then reads the frames itself.
//
// Other programs keeping cores busy do not change the choice: measured beside a program
// spinning on the other core (and beside other busy programs), the conversion on one thread
// took up to twice as long as on two, which the scheduler gives a larger share between them.

#include "platform/machine_share.h"

namespace orvane {

enum class PipelineShape {
  kOneThread,  // the calling thread reads each frame when it needs it
  kReadAhead,  // a second thread reads ahead (conversion/frame_prefetcher.h)
};

// kReadAhead when the process may use at least two cores, else kOneThread.
PipelineShape ChoosePipelineShape(const MachineShare& share);

}  // namespace orvane
