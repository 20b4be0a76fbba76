#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
  while (content.size() < 64 * 1024 && (n = read(fd, buffer, sizeof buffer)) > 0)
    content.append(buffer, size_t(n));
  close(fd);
  text = content.substr(0, content.find_first_of("\r\n"));
  if (text.empty()) {
    error = path + " holds no password";
    return false;
  }
  return true;
}

std::string OpenToEveryone(const std::string& path, const std::string& what) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return "cannot read " + what + " " + path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return what + " " + path + " is not a file";
  if (st.st_mode & (S_IROTH | S_IWOTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return what + " " + path + " can be read by every user (mode " + mode +
           "): make it the owner's alone, chmod 600 " + path;
  }
  return {};
}

}  // namespace orvanta::desktop
