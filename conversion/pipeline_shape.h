#pragma once
// Whether a conversion works on whole actions on every core, reads and decodes its frames on a
// second thread ahead of the encoder, or reads each frame on the calling thread when the
// encoder asks for it. On one usable core the
// two threads can only take turns, and each hand-over between them costs a wake-up and a
// switch: the calling thread then reads the frames itself.
//
// What other work keeps running matters too, measured on 2 cores (`scripts/bench --busy-core`,
// bmp24 / pixelart / noise):
// - one core left free (a program spinning on the other): the two threads share the free core
//   and take turns on the busy one, 0.122 / 0.067 / 0.159 s, against 0.115 / 0.063 / 0.141 s
//   for one thread with the free core to itself: one thread;
// - no core left free (other builds, load average 8): two threads get the larger share of the
//   machine from the scheduler, and one thread took up to twice as long: read ahead;
// - two cores free: reading ahead overlaps decoding with encoding (0.096 against 0.115 s on
//   bmp24), but a frame's decoding and encoding take unequal times and every frame is handed
//   over between the threads. Working on whole actions on every core splits the work by action
//   instead, with one hand-over per action: on a machine shared with other builds (load
//   average 3.5, median of 15 side by side), 0.165 / 0.124 / 0.210 s against 0.190 / 0.154 /
//   0.260 s for reading ahead, and 9-18 % less processor time (0.115 / 0.073 / 0.138 s against
//   0.126 / 0.087 / 0.168 s): actions on every core.

#include "platform/machine_share.h"

namespace orvane {

enum class PipelineShape {
  kOneThread,  // the calling thread reads each frame when it needs it
  kReadAhead,  // a second thread reads ahead (conversion/frame_prefetcher.h)
  // Whole actions are read, decoded and encoded on worker threads, one per usable core, each
  // into a block of its own; the calling thread puts the blocks in place in action order
  // (conversion/action_workers.h). Where a load cannot work that way (colours to reduce, a
  // frame walk of its own), it reads ahead instead.
  kActionsOnEveryCore,
};

// kActionsOnEveryCore when the process may use at least two cores, unless other work running
// leaves exactly one of them free; else kOneThread.
PipelineShape ChoosePipelineShape(const MachineShare& share);

}  // namespace orvane
