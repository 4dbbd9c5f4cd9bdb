// bench_tempfiles ITEMS [PAYLOAD_BYTES DECODED_BYTES]: the file work that
// tossing one profile prescribes, done ITEMS times in the current
// directory and nothing else: write the payload lines to "profile.$$$",
// read them back, write the decoded item to "1.$$$", delete "profile.$$$",
// read "1.$$$", append a record to "profile.dat", delete "1.$$$". Timed
// beside rxgate, it shows how much of a toss is the file system's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kRecordLength = 990;

bool WriteFile(const char* name, const std::vector<char>& bytes) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

bool ReadFile(const char* name, std::vector<char>& buffer) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
  }
  return ::close(fd) == 0 && n == 0;
}

bool AppendRecord(const char* name, const std::vector<char>& record) {
  int fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  bool ok = ::pwrite(fd, record.data(), record.size(), end) == static_cast<ssize_t>(record.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fputs("usage: bench_tempfiles ITEMS [PAYLOAD_BYTES DECODED_BYTES]\n", stderr);
    return 2;
  }
  const long items = std::atol(argv[1]);
  // The sizes of one generated profile: its payload lines and its item text.
  const std::vector<char> payload(argc == 4 ? std::atol(argv[2]) : 1660, 'M');
  const std::vector<char> decoded(argc == 4 ? std::atol(argv[3]) : 1157, 'x');
  const std::vector<char> record(kRecordLength, ' ');
  std::vector<char> buffer(64 * 1024);
  for (long i = 0; i < items; ++i) {
    if (!WriteFile("profile.$$$", payload) || !ReadFile("profile.$$$", buffer) ||
        !WriteFile("1.$$$", decoded) || ::unlink("profile.$$$") != 0 || !ReadFile("1.$$$", buffer) ||
        !AppendRecord("profile.dat", record) || ::unlink("1.$$$") != 0) {
      std::perror("bench_tempfiles");
      return 1;
    }
  }
  return 0;
}
