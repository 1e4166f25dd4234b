#include "conversion/pipeline_shape.h"

namespace orvane {

PipelineShape ChoosePipelineShape(const MachineShare& share) {
  return share.usableCores >= 2 ? PipelineShape::kReadAhead : PipelineShape::kOneThread;
}

}  // namespace orvane
