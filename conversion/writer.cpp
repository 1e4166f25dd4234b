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
