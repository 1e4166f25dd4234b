// The floor for a whole conversion: what reading the same files and writing a file of the
// output's size costs, with nothing decoded or encoded. It opens, reads into one reused buffer
// and closes every file a conversion of FOLDER reads (liste.txt, then q_k.bmp for each action q
// from 0 and each frame k from 0 until one is missing), then writes OUTPUT_BYTES bytes to
// OUTPUT and flushes them to the disk.
//
//   orvane_read_floor FOLDER ACTIONS OUTPUT OUTPUT_BYTES

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads the whole file into `buffer` (grown when needed); false when it cannot be opened.
bool ReadFile(const std::string& path, std::vector<char>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    if (static_cast<std::size_t>(n) == buffer.size()) buffer.resize(buffer.size() * 2);
  }
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: orvane_read_floor FOLDER ACTIONS OUTPUT OUTPUT_BYTES\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int actions = std::atoi(argv[2]);
  const std::size_t outputBytes = std::strtoull(argv[4], nullptr, 10);
  std::vector<char> buffer(std::size_t{1} << 20);
  ReadFile(folder + "/liste.txt", buffer);
  for (int action = 0; action < actions; ++action) {
    for (int frame = 0;; ++frame) {
      const std::string name =
          folder + "/" + std::to_string(action) + "_" + std::to_string(frame) + ".bmp";
      if (!ReadFile(name, buffer)) break;
    }
  }
  const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return 1;
  std::vector<char> bytes(outputBytes, 1);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
    if (n < 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(out) != 0 || ::close(out) != 0) return 1;
  return 0;
}
