/*
 * Takes a non-blocking exclusive flock on the current directory and hands back the open descriptor
 * that carries it, or -1 with an error line.
 */
#include "harvester/photos/working_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FolderLock lockWorkingFolder() {
  FolderLock lock;
  lock.fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock.fd < 0) {
    lock.error = std::string("Error: cannot open the working folder: ") + std::strerror(errno);
    return lock;
  }
  while (flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    // A signal broke the call off without an answer, so it is tried again.
    if (errno == EINTR) continue;
    lock.error = errno == EWOULDBLOCK
                     ? "Error: another tessaly run is harvesting in this folder; wait for it to end or run elsewhere"
                     : std::string("Error: cannot lock the working folder: ") + std::strerror(errno);
    close(lock.fd);
    lock.fd = -1;
    break;
  }
  return lock;
}
