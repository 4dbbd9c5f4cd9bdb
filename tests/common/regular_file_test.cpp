/*
 * Opens of whatever may stand at a name are tried against real FIFOs, folders, sockets, devices
 * and links: only a regular file yields a descriptor, and the refusal names what was there. The
 * result carries either an open descriptor, a kind in notRegular or an error number in err, and
 * Why puts the failure into words.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace gate {
namespace {

using testing::TempDir;

// Whatever stands at the name, the open comes back at once: a FIFO with
// no writer would hold an ordinary open, or its first read, for good.
OpenedFile OpenWithinASecond(const std::string& path, int flags) {
  // The open needs a thread of its own so that the wait below can run out while it hangs; a
  // deferred task would only start in get.
  auto pending = std::async(std::launch::async, [&] { return OpenRegularFile(path, flags); });
  if (pending.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    ADD_FAILURE() << "open of " << path << " waited";
    std::abort();  // the thread cannot be given up otherwise
  }
  return pending.get();
}

TEST(OpenRegularFile, RefusesAtOnceWhatIsNotARegularFileAndSaysWhatItIs) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("fifo", (dir / "link").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and one byte is held back, so the path always ends in a NUL.
  std::strncpy(address.sun_path, (dir / "socket").c_str(), sizeof address.sun_path - 1);
  // Binding is what makes the socket's name appear in the folder.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string path;
    int flags;
    std::string_view kind;
  };
  const Case cases[] = {
      {dir / "fifo", O_RDONLY, "a FIFO"},
      {dir / "fifo", O_WRONLY | O_APPEND | O_CREAT, "a FIFO"},  // no reader: ENXIO
      {dir / "fifo", O_RDWR, "a FIFO"},
      {dir / "folder", O_RDONLY, "a folder"},
      {dir / "folder", O_RDWR | O_CREAT, "a folder"},
      {"/dev/null", O_RDONLY, "a character device"},
      {dir / "socket", O_RDONLY, "a socket"},
      {dir / "link", O_RDONLY, "a FIFO"},
      {dir / "link", O_RDONLY | O_NOFOLLOW, "a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
    const OpenedFile opened = OpenWithinASecond(c.path, c.flags);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.notRegular, c.kind);
    EXPECT_EQ(opened.Why(), "it is " + std::string(c.kind));
  }
  close(sock);
}

TEST(OpenRegularFile, OpensARegularFileInBlockingModeAndCreatesOneWhenAsked) {
  TempDir dir;
  dir.Write("profile.dat", "abc");
  OpenedFile read = OpenRegularFile(dir / "profile.dat", O_RDONLY);
  ASSERT_TRUE(read.ok()) << read.Why();
  // The descriptor must come back without O_NONBLOCK, so later reads and writes behave as on an
  // ordinary open, and with close-on-exec, so a program started meanwhile doesn't inherit it.
  EXPECT_EQ(fcntl(read.fd.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(read.fd.get(), F_GETFD) & FD_CLOEXEC, 0);
  char bytes[4] = {};
  EXPECT_EQ(::read(read.fd.get(), bytes, sizeof bytes), 3);

  OpenedFile made = OpenRegularFile(dir / "match.ad", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(made.ok()) << made.Why();
  struct stat st {};
  ASSERT_EQ(fstat(made.fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // no umask takes bits from 0600 but 0177's

  const OpenedFile missing = OpenRegularFile(dir / "post.dat", O_RDONLY);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.err, ENOENT);
  // A missing file isn't a wrong kind of file: notRegular stays empty and Why falls back on the
  // system's text for err.
  EXPECT_TRUE(missing.notRegular.empty());
  EXPECT_EQ(missing.Why(), std::strerror(ENOENT));
}

}  // namespace
}  // namespace gate
