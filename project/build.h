#pragma once
// Building a whole project: the project file, the state of the last build, the decisions and
// the parallel runner.

#include "project/build_plan.h"
#include "project/build_runner.h"
#include "project/build_state.h"
#include "project/project_file.h"
#include "project/project_init.h"
