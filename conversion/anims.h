#pragma once
// The converter's chief header: everything one conversion needs, one header per job.
//
//   vd_format.h     animation types, the VD file layout, index records and run headers
//   palette.h       colours and an action's palette
//   encoder.h       EncodeFrame: one bitmap into one frame record
//   source_folder.h SourceFolder: the frame files and the centre list of a source folder
//   loader.h        LoadAnimation, SplitFields: a source folder into the stores
//   writer.h        SaveAnimation: the stores into a VD file
//   convert.h       ConvertAnimation: one source into one VD file, no window
//   run.h           ConversionRun: the main window's conversion, from the selector to "Done"
//   sinks.h         the progress, status and message callbacks

#include "conversion/convert.h"
#include "conversion/encoder.h"
#include "conversion/loader.h"
#include "conversion/palette.h"
#include "conversion/run.h"
#include "conversion/sinks.h"
#include "conversion/source_folder.h"
#include "conversion/vd_format.h"
#include "conversion/writer.h"
#include "image/bitmap.h"
#include "platform/errors.h"
#include "platform/files.h"
