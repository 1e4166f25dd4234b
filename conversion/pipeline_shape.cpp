/*
 * Picks the load's shape from usable cores and other running work; zero or negative free cores
 * still give kActionsOnEveryCore.
 */
#include "conversion/pipeline_shape.h"

namespace orvane {

PipelineShape ChoosePipelineShape(const MachineShare& share) {
  if (share.usableCores < 2) return PipelineShape::kOneThread;
  const int freeCores = share.usableCores - share.othersRunning;
  return freeCores == 1 ? PipelineShape::kOneThread : PipelineShape::kActionsOnEveryCore;
}

}  // namespace orvane
