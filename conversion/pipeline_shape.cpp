#include "conversion/pipeline_shape.h"

#include <algorithm>

namespace orvane {

PipelineShape ChoosePipelineShape(const MachineShare& share) {
  const int freeCores = std::min(share.usableCores, share.cores - share.othersRunning);
  return freeCores >= 2 ? PipelineShape::kReadAhead : PipelineShape::kOneThread;
}

}  // namespace orvane
