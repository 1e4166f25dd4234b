// The VD file writer: the stores filled by the loader, laid down as one file.
//
// The whole index table is worked out before the file is opened (every block is already in
// memory, so each block's file offset is known in advance); the file is then written front to
// back: header word, type code, index table, blocks. The bytes equal those of writing a
// placeholder table first and going back to fill it in. Blocks go to the file straight from
// the data store, without a second copy in memory.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "conversion/anims.h"

namespace orvane {
namespace {

// `name` names the file (its full path) or, for bytes assembled in memory, what they stand for.
[[noreturn]] void ThrowInternal(const std::string& name, const std::string& reason) {
  throw Error(name + ": cannot save animation (" + reason + ")");
}

IndexRecord RecordAt(const IndexStream& index, std::size_t action) {
  return IndexRecord::Decode(index.Data() + action * kIndexRecordSize);
}

// The N index records of the stores, as read. Throws Error when the index does not hold
// exactly N records.
std::vector<IndexRecord> ReadIndex(const std::string& file, const AnimationType& type,
                                   const IndexStream& index) {
  const auto count = static_cast<std::size_t>(type.actionCount);
  if (index.Size() != count * kIndexRecordSize) {
    ThrowInternal(file, "the index holds " + std::to_string(index.Size()) + " bytes, " +
                            std::to_string(count * kIndexRecordSize) + " expected for type \"" +
                            type.name + "\"");
  }
  std::vector<IndexRecord> records(count);
  for (std::size_t action = 0; action < count; ++action) records[action] = RecordAt(index, action);
  return records;
}

// The index records as they stand in the file: the blocks follow the table back to back in
// action order, as the loader laid them in the data store, so each filled record's offset moves
// by the table's size; empty records are kept as read. Throws Error when a filled record points
// outside `dataSize` or not where the block before it ends, or a block would start beyond what
// a 32-bit offset can hold.
std::vector<IndexRecord> FileRecords(const std::string& file, const AnimationType& type,
                                     const std::vector<IndexRecord>& records,
                                     std::size_t dataSize) {
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  const std::uint64_t tableEnd = FirstBlockOffset(type);
  std::vector<IndexRecord> placed = records;
  std::uint64_t blocksEnd = 0;
  for (std::size_t action = 0; action < records.size(); ++action) {
    const IndexRecord& record = records[action];
    if (record.Empty()) continue;
    const bool inside = record.offset >= 0 && static_cast<std::uint64_t>(record.offset) +
                                                      static_cast<std::uint64_t>(record.length) <=
                                                  dataSize;
    if (!inside) {
      ThrowInternal(
          file, "index record " + std::to_string(action) + " points outside the converted data");
    }
    if (static_cast<std::uint64_t>(record.offset) != blocksEnd) {
      ThrowInternal(file, "index record " + std::to_string(action) +
                              " does not start where the block before it ends");
    }
    if (tableEnd + blocksEnd > kMaxOffset) {
      ThrowInternal(file, "action " + std::to_string(action) +
                              " would start beyond the 2 GiB a file offset can reach");
    }
    placed[action].offset = static_cast<std::int32_t>(tableEnd + blocksEnd);
    blocksEnd += static_cast<std::uint64_t>(record.length);
  }
  return placed;
}

// Header word, type code and the index table, as they open the file.
ByteStore FileHead(const AnimationType& type, const std::vector<IndexRecord>& placed) {
  ByteStore head;
  head.Reserve(FirstBlockOffset(type));
  head.WriteU16(kHeaderWord);
  head.WriteU16(type.code);
  for (const IndexRecord& record : placed) {
    std::uint8_t bytes[kIndexRecordSize];
    record.EncodeTo(bytes);
    head.Write(bytes, kIndexRecordSize);
  }
  return head;
}

// What every VD file of the stores opens with, and the records as read from the index.
struct PlannedFile {
  std::vector<IndexRecord> records;
  ByteStore head;
};

PlannedFile PlanFile(const std::string& name, const AnimationType& type, const IndexStream& index,
                     const DataStream& data) {
  PlannedFile plan;
  plan.records = ReadIndex(name, type, index);
  plan.head = FileHead(type, FileRecords(name, type, plan.records, data.Size()));
  return plan;
}

}  // namespace

void SaveAnimation(const std::filesystem::path& file, const AnimationType& type,
                   const IndexStream& index, const DataStream& data, const ProgressSink& progress,
                   Files& files, const StatusSink& notice) {
  const PlannedFile plan = PlanFile(DisplayPath(file), type, index, data);
  const std::unique_ptr<OutputFile> out = files.CreateReplacing(file);
  if (const std::string note = out->Notice(); !note.empty() && notice) notice(note);
  out->Write(plan.head.Data(), plan.head.Size());
  const int count = type.actionCount;
  for (int action = 0; action < count; ++action) {
    if (progress) progress((action + 1) * 100 / count);
    const IndexRecord& record = plan.records[static_cast<std::size_t>(action)];
    if (record.Empty()) continue;
    out->Write(data.Data() + record.offset, static_cast<std::size_t>(record.length));
  }
  out->Commit();
}

namespace {

// Bytes written between two requests to start putting them on the disk: enough that the
// requests cost nothing, few enough that the disk starts early.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{4} << 20;

}  // namespace

std::unique_ptr<StreamedSave> StreamedSave::Start(const std::filesystem::path& file,
                                                  const AnimationType& type, Files& files) {
  std::unique_ptr<OutputFile> out = files.CreateReplacingAhead(file);
  if (!out) return nullptr;
  return std::unique_ptr<StreamedSave>(new StreamedSave(file, type, std::move(out)));
}

StreamedSave::StreamedSave(std::filesystem::path file, const AnimationType& type,
                           std::unique_ptr<OutputFile> out)
    : file_(std::move(file)), type_(type), out_(std::move(out)) {}

StreamedSave::~StreamedSave() = default;

void StreamedSave::TakeStored(const IndexStream& index, DataStream& data) {
  const std::span<const std::uint8_t> held = data.Bytes();
  const std::uint64_t heldFrom = data.HeldFrom();
  const int recorded = static_cast<int>(index.Size() / kIndexRecordSize);
  for (; nextAction_ < recorded; ++nextAction_) {
    const IndexRecord record = RecordAt(index, static_cast<std::size_t>(nextAction_));
    if (record.Empty()) continue;
    // A record that points outside the bytes held is left to Finish's checks.
    const std::uint64_t count = static_cast<std::uint64_t>(record.offset) + kPaletteBytes;
    if (record.offset >= 0 && count >= heldFrom && count - heldFrom + 4 <= held.size()) {
      frames_ += static_cast<int>(LoadU32(held.data() + (count - heldFrom)));
    }
  }
  if (held.empty()) return;
  out_->WriteAt(FirstBlockOffset(type_) + heldFrom, held.data(), held.size());
  data.DropFront();
  sinceWriteback_ += held.size();
  if (sinceWriteback_ >= kWritebackBytes) {
    out_->StartWriteback();
    sinceWriteback_ = 0;
  }
}

void StreamedSave::Finish(const IndexStream& index, DataStream& data,
                          const ProgressSink& progress) {
  TakeStored(index, data);
  const PlannedFile plan = PlanFile(DisplayPath(file_), type_, index, data);
  out_->WriteAt(0, plan.head.Data(), plan.head.Size());
  // The saving phase reports each action, as SaveAnimation does, though the blocks are written.
  if (progress) {
    for (int action = 0; action < type_.actionCount; ++action) {
      progress((action + 1) * 100 / type_.actionCount);
    }
  }
  out_->Commit();
}

std::vector<std::uint8_t> AssembleAnimation(const AnimationType& type, const IndexStream& index,
                                            const DataStream& data, const std::string& name) {
  const PlannedFile plan = PlanFile(name, type, index, data);
  std::size_t size = plan.head.Size();
  for (const IndexRecord& record : plan.records) {
    if (!record.Empty()) size += static_cast<std::size_t>(record.length);
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  bytes.assign(plan.head.Bytes().begin(), plan.head.Bytes().end());
  for (const IndexRecord& record : plan.records) {
    if (record.Empty()) continue;
    const std::uint8_t* block = data.Data() + record.offset;
    bytes.insert(bytes.end(), block, block + record.length);
  }
  return bytes;
}

}  // namespace orvane
