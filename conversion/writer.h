#pragma once
// The VD file writer: the stores into a file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/sinks.h"
#include "conversion/vd_format.h"
#include "platform/files.h"

namespace orvane {

// Writes the VD file for the stores to `file`: complete under a temporary name in the same
// folder, then moved over `file`. Progress gets (i + 1) * 100 / N before action i.
// Throws FileError naming the file and the reason when it cannot be created or written; the
// target then keeps its old content (or stays absent) and no temporary file is left.
// `notice` gets the file's Notice() when it has one (written in place: file_layer.h).
// REQUIRES: `index` holds N records for `type` whose blocks lie in `data` back to back in
// action order from its start, as LoadAnimation lays them.
void SaveAnimation(const std::filesystem::path& file, const AnimationType& type,
                   const IndexStream& index, const DataStream& data, const ProgressSink& progress,
                   Files& files = SystemFiles(), const StatusSink& notice = nullptr);

// The bytes SaveAnimation writes for the stores, assembled in memory (nothing is written).
// `name` stands for the file in error messages. Throws Error as SaveAnimation does for stores
// whose index does not fit `type` or does not lay its blocks back to back in `data`.
// REQUIRES: as SaveAnimation.
std::vector<std::uint8_t> AssembleAnimation(const AnimationType& type, const IndexStream& index,
                                            const DataStream& data, const std::string& name);

}  // namespace orvane
