#include "net/WriteBack.h"

#include <fcntl.h>
#include <unistd.h>

WriteBack::WriteBack()
    : m_thread([](int &fd) {
          // Starts the writing and returns: the flush at the end waits for what is left.
          ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
          ::close(fd);
      })
{
}

void WriteBack::add(int fd)
{
    if (!m_thread.add(fd, MostWaiting))
        ::close(fd);
}
