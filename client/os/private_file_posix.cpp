#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/private_file.h"

namespace orvanta::desktop {

bool ReadPrivateFile(const std::string& path, std::string& text, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Checked on the file opened, not on the name: nothing can swap it between.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = path + " is not a file";
    return false;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    close(fd);
    error = path + " may be read by others than its owner (chmod 600 " + path + ")";
    return false;
  }
  std::string content;
  char buffer[4096];
  ssize_t n;
  while (content.size() < 64 * 1024 && (n = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, size_t(n));
  close(fd);
  text = content.substr(0, content.find_first_of("\r\n"));
  if (text.empty()) {
    error = path + " holds no password";
    return false;
  }
  return true;
}

}  // namespace orvanta::desktop
